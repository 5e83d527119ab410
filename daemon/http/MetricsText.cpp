/*
 * Renders one snapshot as metrics text, family by family. Each family opens with the two comment
 * lines from Header, followed by its samples, with device ids and results passed through
 * MetricsLabel and doubles through Number. The snapshot is only read, and a site without devices
 * still gets every header.
 */
#include "daemon/http/MetricsText.h"

#include <cstdio>
#include <sstream>

namespace {

// Fifteen significant digits print 0.1 as 0.1, where seventeen would give 0.10000000000000001.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void Header(std::ostringstream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

// An unescaped quote would end the label early, so a"b goes out as a\"b.
std::string MetricsLabel(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string MetricsText(const MetricsSnapshot& s) {
    std::ostringstream out;
    Header(out, "lumarix_device_up", "gauge", "Whether the device answers (1) or not (0).");
    for (const auto& d : s.devices) {
        out << "lumarix_device_up{device=\"" << MetricsLabel(d.id) << "\"} " << (d.up ? 1 : 0)
            << '\n';
    }
    Header(out, "lumarix_commands_total", "counter", "Commands sent to a device, by result.");
    for (const auto& d : s.devices) {
        for (const auto& [result, count] : d.commands) {
            out << "lumarix_commands_total{device=\"" << MetricsLabel(d.id) << "\",result=\""
                << MetricsLabel(result) << "\"} " << count << '\n';
        }
    }
    Header(out, "lumarix_command_seconds", "histogram",
           "Time from a command's start to its end, every device.");
    // The counts arrive cumulative and are written unsummed; if the vectors differ in length, the
    // longer one's surplus is left out.
    for (std::size_t i = 0; i < s.secondsBounds.size() && i < s.secondsCounts.size(); ++i) {
        out << "lumarix_command_seconds_bucket{le=\"" << Number(s.secondsBounds[i]) << "\"} "
            << s.secondsCounts[i] << '\n';
    }
    // The +Inf bucket must equal the count, so both take commandCount; commands slower than the
    // last bound show only here.
    out << "lumarix_command_seconds_bucket{le=\"+Inf\"} " << s.commandCount << '\n'
        << "lumarix_command_seconds_sum " << Number(s.secondsSum) << '\n'
        << "lumarix_command_seconds_count " << s.commandCount << '\n';
    Header(out, "lumarix_poll_failures_total", "counter",
           "Polls of a device that got no usable answer.");
    for (const auto& d : s.devices) {
        out << "lumarix_poll_failures_total{device=\"" << MetricsLabel(d.id) << "\"} "
            << d.pollFailures << '\n';
    }
    Header(out, "lumarix_event_clients", "gauge", "WebSocket clients of the live events.");
    out << "lumarix_event_clients " << s.eventClients << '\n';
    return out.str();
}
