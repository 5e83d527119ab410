#include "sim/RequestReader.h"

#include <cctype>

RequestReader::RequestReader(OnFrame onFrame, OnLine onLine)
    : onFrame_(std::move(onFrame)),
      onLine_(std::move(onLine)),
      parser_([this](const ReplyBuffer& b) { onFrame_(letter_, b, raw_); }) {}

void RequestReader::Feed(char c, bool lineExpected, Clock::time_point arrival) {
    if (inLine_ && !lineExpected) {
        // The device stopped waiting (its upload ended on silence) in the middle of a line: the
        // cut-off line is dropped, or it would swallow every request up to the next line feed.
        inLine_ = false;
        line_.clear();
    }
    const bool collecting = parser_.CurrentState() == FrameParser::State::Collecting;
    if (inLine_ || (!collecting && lineExpected && c != '@')) {
        inLine_ = true;
        if (line_.size() < kMaxText) {
            line_ += c;
        }
        if (c == '\n') {
            inLine_ = false;
            std::string line;
            line.swap(line_);
            onLine_(line, arrival);
        }
        return;
    }
    if (c == '@') {
        raw_.clear();
        letter_ = 0;
    }
    if ((collecting || c == '@') && raw_.size() < kMaxText) {
        raw_ += c;
    }
    if (collecting && letter_ == 0) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == 'R' || upper == 'T' || upper == 'W') {
            letter_ = upper;
        }
    }
    parser_.FeedChar(static_cast<unsigned char>(c));
}
