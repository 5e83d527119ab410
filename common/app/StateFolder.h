#pragma once

#include <string>

// The service's state folder (its site database, users, MQTT client suffix): the first of
// systemd's StateDirectory folders ($STATE_DIRECTORY), else $XDG_STATE_HOME/lumarix when that
// is absolute (a relative one is invalid and ignored, as the base-directory rules say), else
// $HOME/.local/state/lumarix. Never a relative path, which would name another folder for every
// working folder: empty with `error` set when none of them is there.
std::string ServiceStateFolder(std::string& error);
