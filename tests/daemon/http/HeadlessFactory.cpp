// The real device links, in a file of their own: the headless session's headers and the site
// model's both name a DeviceState.
#include "daemon/HeadlessDeviceLink.h"

DeviceLinkFactory HeadlessFactory() {
    return HeadlessDeviceLink::Factory();
}
