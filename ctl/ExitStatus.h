#pragma once

// Exit status of lumarixctl.
enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,  // the device refused, did not answer in time, or a transfer failed
    kExitUsage = 2,
    kExitLink = 3,  // the link (or the service) could not be reached or would not let us in
    kExitFile = 4,  // a file could not be read or is not accepted
};
