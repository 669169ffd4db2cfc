#pragma once

// How the programs end. On Windows the libraries' own teardown after main (libstdc++'s, on
// winpthreads) now and then waits forever once worker threads have thrown and ended: a run
// that failed left its process running after its last word. There the process ends as soon
// as its own exit work is done, without that teardown, which has nothing left to do for it.
// Elsewhere both calls change nothing.
namespace ProcessEnd {

// Called first in main, so that the end comes after every other exit handler of the program.
void install();
// main's result, ending the process so: `return ProcessEnd::withStatus(code);`. An exit
// elsewhere (a help text's) ends as before.
int withStatus(int code);

} // namespace ProcessEnd
