#pragma once

// The whole program: options, links, the poll loop and a clean end. Returns the exit status.
int RunSwitcherSim(int argc, char** argv);
