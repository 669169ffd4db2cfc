#pragma once

// Ending the program by SIGTERM, SIGINT or SIGHUP first runs cleanup, once, on a thread of
// its own (never inside the signal handler, which only wakes that thread), then ends the
// program as the signal would have. A signal the program was started to ignore stays ignored.
// On Windows the same for Ctrl+C, Ctrl+Break and the closing of the console.
namespace TerminationSignals {
void install(void (*cleanup)());
}
