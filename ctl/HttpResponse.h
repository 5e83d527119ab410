#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One HTTP/1.1 answer as it arrives, in pieces of any size: the status line, the headers, and a
// body framed by Content-Length, by chunks, or by the connection's end. Bounded: headers beyond
// kMaxHead bytes and bodies beyond kMaxBody are refused, so that a peer cannot fill the memory.
class HttpResponse {
public:
    static constexpr std::size_t kMaxHead = 64 * 1024;
    static constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

    enum class State { Incomplete, Complete, Malformed };

    // Takes the next bytes; once Complete or Malformed, further bytes are ignored.
    State Feed(std::string_view bytes);
    // The connection ended: a body framed by the end is complete, anything else cut short.
    State End();

    State Current() const { return state_; }
    // Whether a status line and all headers came (the answer began).
    bool HasHead() const { return status_ != 0; }
    int Status() const { return status_; }
    const std::string& Body() const { return body_; }
    // Why the answer is malformed.
    const std::string& Problem() const { return problem_; }

private:
    enum class Framing { Length, Chunked, UntilEnd };
    State Fail(std::string why);
    State ParseHead(std::size_t end);
    State TakeBody();
    State TakeChunks();

    State state_ = State::Incomplete;
    std::string pending_;  // received, not yet consumed
    int status_ = 0;
    Framing framing_ = Framing::UntilEnd;
    std::size_t length_ = 0;                // Length: the body's size
    std::optional<std::size_t> chunkLeft_;  // Chunked: bytes left of the current chunk
    bool trailers_ = false;                 // Chunked: after the last chunk
    std::string body_;
    std::string problem_;
};
