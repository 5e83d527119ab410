/*
 * Turns a failed port step or a failed open into text for the operator. SystemErrorText supplies
 * the wording for the errno value, and both the box text and the open-failure text are built
 * around it. OpenFailureText hands over to NoDeviceText when there is no device path to name. No
 * state is kept between calls.
 */
#include "common/serial/SerialErrorText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kBoxTextBuffer = 200;
constexpr const char* BoxTextFormat =
    "WARNING:  %s Failed with the following error: \n%s\nPort: %u\n";
}  // namespace

std::string SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns either `buffer` or a static text.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string SerialErrorText(const std::string& operation, int error, unsigned portnr) {
    const std::string system = SystemErrorText(error);
    const int full =
        std::snprintf(nullptr, 0, BoxTextFormat, operation.c_str(), system.c_str(), portnr);
    // snprintf reports an encoding failure as a negative length; the text is then empty.
    if (full <= 0) {
        return {};
    }
    // One byte more than measured, because snprintf also writes a terminator; pop_back takes it
    // off again.
    std::string text(static_cast<std::size_t>(full) + 1, '\0');
    std::snprintf(text.data(), text.size(), BoxTextFormat, operation.c_str(), system.c_str(),
                  portnr);
    text.pop_back();
    if (text.size() >= kBoxTextBuffer) {
        // The box holds 199 bytes and a terminator. If a two-byte character fills bytes 198 and
        // 199, byte 199 is a continuation byte, so the cut moves back to 198 and the whole
        // character goes.
        std::size_t cut = kBoxTextBuffer - 1;
        // Step back over continuation bytes so that the cut falls before a whole character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

std::string OpenFailureText(unsigned portnr, const std::string& devicePath, int error) {
    if (devicePath.empty()) {
        return NoDeviceText(portnr, {});
    }
    // A device opened by its path rather than by a COM number (port number 0) is named alone.
    const std::string device =
        portnr == 0 ? devicePath : "COM" + std::to_string(portnr) + " (" + devicePath + ")";
    std::string text = device + ": " + SystemErrorText(error) + ".";
    if (error == EACCES || error == EPERM) {
        text +=
            " Serial ports belong to the group dialout: add your user to it"
            " (sudo adduser $USER dialout) and log in again.";
    } else if (error == EBUSY) {
        text += " Another program holds the port.";
    }
    return text;
}

std::string NoDeviceText(unsigned portnr, const std::string& problem) {
    const std::string com = "COM" + std::to_string(portnr);
    if (problem.empty()) {
        return "No serial device stands behind " + com + ".";
    }
    return com + ": " + problem + ".";
}
