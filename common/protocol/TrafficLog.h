#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

class IMessageBoxes;

// A window's traffic log: every frame the program sends and every frame it receives, one line
// each with the milliseconds since the log was opened, in the form `lumarixctl monitor` prints
// (TrafficLine). Received characters are gathered from "@" to "#"; what lies between frames is
// not a frame and is left out. Each line reaches the file as it is written.
class CTrafficLog {
public:
    // Starts a new log in `path` (an existing file is replaced); false with the reason.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return file_.is_open(); }
    const std::string& Path() const { return path_; }

    void Sent(std::string_view text);
    void ReceivedChar(int ch);

private:
    static constexpr std::size_t kMaxFrame = 4096;  // a longer run without "#" is written as is

    void Write(bool sent, std::string_view text);

    std::ofstream file_;
    std::string path_;
    std::chrono::steady_clock::time_point start_;
    std::string frame_;
    bool inFrame_ = false;
};

// The menu entry: closes a running log, or asks for a file and opens one there, saying why
// when it cannot. Returns whether a log runs afterwards.
bool ToggleTrafficLog(CTrafficLog& log, IMessageBoxes& boxes);
