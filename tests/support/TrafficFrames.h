#pragma once

#include <fstream>
#include <string>
#include <vector>

// The frames a traffic log file says the program sent ("->" lines), in order.
inline std::vector<std::string> SentFrames(const std::string& logPath) {
    std::vector<std::string> frames;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        const auto arrow = line.find(" -> ");
        const auto end = line.find('#', arrow);
        if (arrow != std::string::npos && end != std::string::npos) {
            frames.push_back(line.substr(arrow + 4, end - arrow - 3));
        }
    }
    return frames;
}
