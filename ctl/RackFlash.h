#pragma once

#include <string>

class Cli;

// Whether the command line asks for a campaign over many units rather than one unit's flash:
// several --port, --ports, --all or any of the campaign's own options.
bool IsFlashCampaign(Cli& cli);
// Flashes `path` (a readable regular file) into every unit of the command line; the exit
// status.
int RunFlashCampaign(Cli& cli, const std::string& path);
