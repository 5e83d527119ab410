#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "daemon/DaemonConfig.h"

// `lumarixd user add|remove|list` and `lumarixd token add|remove`: they change the users file in
// the state folder that the configuration names, while the service may run (it reads the file
// again on SIGHUP).
//
// The exit status when the arguments name one of these commands (0 done, 2 usage or
// configuration error, 1 the file cannot be written); nothing when they are the service's.
std::optional<int> RunUserCommand(int argc, const char* const* argv,
                                  const std::string& defaultConfig, LinkCheck checkLink,
                                  std::ostream& out, std::ostream& err);
