#pragma once

#include <optional>
#include <string>

#include "common/serial/UniqueFd.h"

// A file that only its owner may read, in a folder of the service's: read with its mode checked,
// written whole or not at all.

// The contents of `path`, and whether there is such a file at all; none with `error` set when it
// is no regular file, others may read or change it, or it cannot be read.
struct PrivateText {
    bool found = false;
    std::string text;
};
std::optional<PrivateText> ReadPrivateFile(const std::string& path, std::string& error);

// Replaces `folder`/`name` by `text` through a temporary file in the same folder (mode 0600,
// given to the folder's owner when root writes it, so that the service user keeps reading it),
// synced before and after the rename: after a crash the old file or the new one is there, whole.
bool WritePrivateFile(const std::string& folder, const std::string& name, const std::string& text,
                      std::string& error);

// An exclusive lock on the folder itself for one read-change-write, so that two commands at once
// do not lose one's change. Made (mode 0700) when missing.
UniqueFd LockFolder(const std::string& folder, std::string& error);
