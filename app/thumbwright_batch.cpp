/*
 * Runs the shared batch command as a process, without the benchmark's extras.
 */
#include "cli/BatchCommand.h"

int main(int argc, char *argv[])
{
    return BatchCommand::processMain(argc, argv, BatchCommand::Flavour::Batch);
}
