#pragma once

#include <string>

// Opens an address in the user's web browser, through the desktop rather than a shell.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual void OpenUrl(const std::string& url) = 0;
};
