#pragma once

#include "control/network/UrlOpener.h"

// The desktop's URL opener (the user's preferred browser).
class DesktopUrlOpener : public IUrlOpener {
public:
    void OpenUrl(const std::string& url) override;
};
