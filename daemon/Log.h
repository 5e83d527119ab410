#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The service's log: lines on standard error in the foreground (the journal takes them under
// systemd), the system log once detached. Each call is one line: control characters in `text`
// are escaped.
enum class LogLevel { Info, Warning, Error };

void LogToSystemLog();
void LogLine(LogLevel level, const std::string& text);

// Text from outside (a payload, an error that quotes one) as it goes into a log line or a
// result: control characters escaped and cut beyond `limit` bytes, so that a payload can neither
// forge a line nor fill the log.
inline constexpr std::size_t kOutsideTextBytes = 80;
std::string OutsideText(std::string_view text, std::size_t limit = kOutsideTextBytes);
