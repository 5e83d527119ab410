/*
 * Parses one HTTP answer step by step: Feed() gathers bytes in pending_ until the blank line after
 * the headers is there, ParseHead() then picks the body's framing, and TakeBody() or TakeChunks()
 * moves what has arrived into body_. All progress is kept in the members, so the pieces may be cut
 * at any byte. End() decides what the connection's close means for an unfinished answer. Once
 * state_ has left Incomplete it stays as it is.
 */
#include "ctl/HttpResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 from the
// peer can be.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's text, which has to outlive it. A carriage return is dropped at
// the back but not at the front.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole unsigned number in `base`, nothing else; none on overflow.
std::optional<std::size_t> Number(std::string_view text, int base) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Ends the parsing for good, since Feed() and End() return at once in any state but Incomplete. It
// hands back the new state so that a caller can fail and return in one statement.
HttpResponse::State HttpResponse::Fail(std::string why) {
    problem_ = std::move(why);
    pending_.clear();
    return state_ = State::Malformed;
}

HttpResponse::State HttpResponse::Feed(std::string_view bytes) {
    if (state_ != State::Incomplete) {
        return state_;
    }
    pending_.append(bytes);
    if (!HasHead()) {
        // The search runs over all of pending_ because the four bytes of the separator may arrive
        // split over two calls.
        const std::size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return pending_.size() > kMaxHead ? Fail("its headers never end") : state_;
        }
        // One large piece can bring the headers together with their end, so the limit has to hold
        // here too.
        if (end > kMaxHead) {
            return Fail("its headers never end");
        }
        // Incomplete means success here: the bytes after the headers are still in pending_ and go
        // on to the body step within this same call.
        if (ParseHead(end) != State::Incomplete) {
            return state_;
        }
    }
    return framing_ == Framing::Chunked ? TakeChunks() : TakeBody();
}

HttpResponse::State HttpResponse::End() {
    if (state_ != State::Incomplete) {
        return state_;
    }
    if (HasHead() && framing_ == Framing::UntilEnd) {
        return state_ = State::Complete;
    }
    return Fail(HasHead() ? "the connection closed within the body"
                          : "the connection closed within the headers");
}

HttpResponse::State HttpResponse::ParseHead(std::size_t end) {
    // The head is copied because the views below point into it, and erasing from pending_ would
    // invalidate views taken there.
    const std::string head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::string_view rest(head);
    const std::size_t lineEnd = rest.find("\r\n");
    const std::string_view statusLine = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
    // "HTTP/1.1 200 OK": the version, one space, three digits, then an optional reason.
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ' ||
        (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return Fail("its status line is not HTTP/1.x");
    }
    const auto status = Number(statusLine.substr(9, 3), 10);
    if (!status || *status < 100) {
        return Fail("its status line is not HTTP/1.x");
    }
    std::optional<std::size_t> length;
    bool chunked = false;
    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view line = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return Fail("a header line has no name");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (SameLetters(name, "Content-Length")) {
            const auto n = Number(value, 10);
            // A repeated header passes if the values agree: 5 and 5 is fine, 5 and 6 fails, and so
            // does "5, 5" in one line.
            if (!n || (length && *length != *n)) {
                return Fail("its Content-Length is no single number");
            }
            length = n;
        } else if (SameLetters(name, "Transfer-Encoding")) {
            if (!SameLetters(value, "chunked")) {
                return Fail("its transfer encoding is not chunked");
            }
            chunked = true;
        }
    }
    // HasHead() tests status_ for zero, so it is set after the last header line was accepted; the
    // check above keeps it at 100 or more.
    status_ = static_cast<int>(*status);
    // Chunked framing wins over a Content-Length. With neither, and a status that may have a body,
    // framing_ keeps its initial UntilEnd.
    if (chunked) {
        framing_ = Framing::Chunked;
    } else if (length) {
        if (*length > kMaxBody) {
            return Fail("its body is too large");
        }
        framing_ = Framing::Length;
        length_ = *length;
    } else if (status_ == 204 || status_ == 304 || status_ < 200) {
        framing_ = Framing::Length;  // these carry no body
        length_ = 0;
    }
    return state_;
}

HttpResponse::State HttpResponse::TakeBody() {
    if (body_.size() + pending_.size() > kMaxBody) {
        return Fail("its body is too large");
    }
    body_ += pending_;
    pending_.clear();
    // A length of 0 completes at once, even with no body bytes. With length 5 and "helloXY"
    // received, body_ is cut back to "hello".
    if (framing_ == Framing::Length && body_.size() >= length_) {
        body_.resize(length_);  // anything after it belongs to no answer of ours
        return state_ = State::Complete;
    }
    return state_;
}

HttpResponse::State HttpResponse::TakeChunks() {
    for (;;) {
        // An empty chunkLeft_ means a size line or trailer line comes next. For "4", "Wiki", "0"
        // and an empty line: 4 is stored, six bytes are awaited and four kept, 0 turns on
        // trailers_, and the empty line completes the answer.
        if (!chunkLeft_) {
            const std::size_t lineEnd = pending_.find("\r\n");
            if (lineEnd == std::string::npos) {
                return pending_.size() > kMaxHead ? Fail("a chunk's size line never ends") : state_;
            }
            const std::string line = pending_.substr(0, lineEnd);
            pending_.erase(0, lineEnd + 2);
            if (trailers_) {
                if (line.empty()) {
                    return state_ = State::Complete;
                }
                continue;  // a trailer field: nothing of ours
            }
            // The size in hexadecimal, maybe followed by extensions after ";".
            const auto size = Number(Trimmed(std::string_view(line).substr(0, line.find(';'))), 16);
            if (!size) {
                return Fail("a chunk's size is no number");
            }
            // The subtraction cannot wrap, as body_ never grows beyond kMaxBody. The bound also
            // keeps the + 2 below from overflowing.
            if (*size > kMaxBody - body_.size()) {
                return Fail("its body is too large");
            }
            if (*size == 0) {
                trailers_ = true;
                continue;
            }
            chunkLeft_ = *size;
        }
        // The chunk's data and the line end after it.
        if (pending_.size() < *chunkLeft_ + 2) {
            // A chunk is taken whole or not at all, so chunkLeft_ keeps the full size until the
            // data and its line end are both here.
            return state_;
        }
        if (pending_.compare(*chunkLeft_, 2, "\r\n") != 0) {
            return Fail("a chunk does not end where its size says");
        }
        body_.append(pending_, 0, *chunkLeft_);
        pending_.erase(0, *chunkLeft_ + 2);
        chunkLeft_.reset();
    }
}
