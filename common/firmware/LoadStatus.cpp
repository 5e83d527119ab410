/*
 * Maps a load result to the fixed text for the log; a value outside the enumerators passes the
 * switch and reads as another error.
 */
#include "common/firmware/LoadStatus.h"

std::string_view LoadStatusText(LoadStatus status) {
    switch (status) {
        case LoadStatus::Accepted:
            return {};
        case LoadStatus::CannotOpen:
            return "Load FW Fail!";
        case LoadStatus::NotMatch:
            return "FW is not match!";
        case LoadStatus::NotFirmware:
            return "File is not FW Stype!";
    }
    return "Other Error!";
}
