/*
 * Writes the collected lines as raw bytes, replacing the file's old content; an empty path writes
 * nothing and reports nothing.
 */
#include "sim/SideIo.h"

#include <cerrno>
#include <cstring>
#include <fstream>

void WriteReceivedLines(const std::string& path, const std::vector<std::string>& lines,
                        Trace& trace) {
    if (path.empty()) {
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    // Closing flushes the buffer, so a late write failure shows in the check below.
    out.close();
    if (!out) {
        trace.Event("cannot write " + path + ": " + std::strerror(errno));
    } else {
        trace.Event("received lines written to " + path);
    }
}
