#include "daemon/Log.h"

#include <syslog.h>

#include <cstdio>

namespace {
bool toSystemLog = false;
}

void LogToSystemLog() {
    openlog("lumarixd", LOG_PID, LOG_DAEMON);
    toSystemLog = true;
}

void LogLine(LogLevel level, const std::string& text) {
    if (toSystemLog) {
        const int priority = level == LogLevel::Error     ? LOG_ERR
                             : level == LogLevel::Warning ? LOG_WARNING
                                                          : LOG_INFO;
        syslog(priority, "%s", text.c_str());
        return;
    }
    std::fprintf(stderr, "lumarixd: %s\n", text.c_str());
    std::fflush(stderr);
}
