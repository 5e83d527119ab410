/*
 * Hands the command line to RunSwitcherSim and exits with its result.
 */
#include "sim/Program.h"

int main(int argc, char** argv) {
    return RunSwitcherSim(argc, argv);
}
