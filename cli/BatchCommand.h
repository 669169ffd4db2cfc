#pragma once

#include <QElapsedTimer>
#include <QStringList>

// The headless converter: the window's create command over photos named on a command line,
// through the same list addition, input checks and run as the window.
namespace BatchCommand {

enum ExitStatus { Done = 0, Failed = 1, Usage = 2 };

enum class Flavour {
    Batch, // the installed command
    Bench, // the benchmark: --pixel-path too, and a line of figures at the end
};

// arguments without the program's name; programFolder is where the program lies (sample.css
// is found from there as the window finds it); started runs from the process's start, for
// the benchmark's figures.
int run(const QStringList &arguments, const QString &programFolder, Flavour flavour, const QElapsedTimer &started);
// The whole process: main() of the command and of the benchmark.
int processMain(int argc, char *argv[], Flavour flavour);

} // namespace BatchCommand
