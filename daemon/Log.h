#pragma once

#include <string>

// The service's log: lines on standard error in the foreground (the journal takes them under
// systemd), the system log once detached.
enum class LogLevel { Info, Warning, Error };

void LogToSystemLog();
void LogLine(LogLevel level, const std::string& text);
