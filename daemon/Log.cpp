/*
 * Writes each log line to standard error until LogToSystemLog() sets a process-wide flag, and to
 * the system log from then on.
 */
#include "daemon/Log.h"

#include <syslog.h>

#include <cstdio>

#include "common/text/ControlCharacters.h"

namespace {
bool toSystemLog = false;
}

void LogToSystemLog() {
    openlog("lumarixd", LOG_PID, LOG_DAEMON);
    toSystemLog = true;
}

void LogLine(LogLevel level, const std::string& line) {
    // Outside text in `line` is escaped already (OutsideText); anything else is escaped here.
    const std::string text = IsSafeName(line) ? line : EscapeControls(line);
    if (toSystemLog) {
        const int priority = level == LogLevel::Error     ? LOG_ERR
                             : level == LogLevel::Warning ? LOG_WARNING
                                                          : LOG_INFO;
        // The text is an argument of "%s", so a percent sign in it is not taken for a conversion.
        syslog(priority, "%s", text.c_str());
        return;
    }
    std::fprintf(stderr, "lumarixd: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string OutsideText(std::string_view text, std::size_t limit) {
    return EscapeControls(text, limit);
}
