#pragma once

#include <string>
#include <vector>

// The parts of the port map that read the machine, with their roots given so that tests can
// point them at a folder of their own.
namespace portmap::detail {

// The serial devices under `devRoot` in the map's fixed order: ttyUSB*, ttyACM*, then the ttyS*
// with hardware behind them, each group by number. `sysTtyRoot` is where the kernel describes
// each tty (/sys/class/tty); a ttyS* that it does not describe is asked directly.
std::vector<std::string> MachineDevices(const std::string& devRoot, const std::string& sysTtyRoot);

}  // namespace portmap::detail
