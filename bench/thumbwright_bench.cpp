// The batch command with the benchmark's extras: --pixel-path (every keep-size thumbnail made
// from pixels), and a line of figures timed from the process's start:
//   thumbwright-bench [BATCH OPTIONS] [--pixel-path] SOURCE... DEST_DIR
#include "cli/BatchCommand.h"

int main(int argc, char *argv[])
{
    return BatchCommand::processMain(argc, argv, BatchCommand::Flavour::Bench);
}
