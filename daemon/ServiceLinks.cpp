/*
 * Passes both calls straight on to the static functions of HeadlessDeviceLink.
 */
#include "daemon/ServiceLinks.h"

#include "daemon/HeadlessDeviceLink.h"

DeviceLinkFactory ServiceLinkFactory() {
    return HeadlessDeviceLink::Factory();
}

std::string CheckServiceLink(std::string_view link) {
    return HeadlessDeviceLink::CheckLink(link);
}
