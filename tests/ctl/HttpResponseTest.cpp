// The service's answers as lumarixctl reads them: each framing the service or a proxy in front
// of it may use, and what a peer that lies about its framing or stops early gets.
#include "ctl/HttpResponse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using State = HttpResponse::State;

// One row of the tables below. The status is not compared for malformed answers, which is why
// those rows carry 0.
struct Case {
    const char* what;
    std::string wire;
    bool connectionEnds;  // the peer closes after `wire`
    State state;
    int status;
    std::string body;  // or, when malformed, a part of the problem
};

// Parses `wire` fed whole, and fed one byte at a time.
void Check(const Case& c) {
    // A socket may cut the stream anywhere, so the result must not depend on the pieces. Single
    // bytes put a cut inside each line break, number and header name; each run starts with a fresh
    // parser.
    for (const bool byteByByte : {false, true}) {
        HttpResponse r;
        if (byteByByte) {
            // Feeding goes on after the parser has reached its result, as with the bytes after a
            // complete body, so later calls to Feed must leave state and body as they were.
            for (const char ch : c.wire) {
                r.Feed(std::string_view(&ch, 1));
            }
        } else {
            r.Feed(c.wire);
        }
        // Without this call an answer that has no length stays unfinished, and one cut short is
        // still only Incomplete.
        if (c.connectionEnds) {
            r.End();
        }
        const std::string how = std::string(c.what) + (byteByByte ? ", byte by byte" : ", whole");
        // A failure leaves Check only: the byte-by-byte run of this case may be skipped, but the
        // caller's loop goes on with the next case.
        ASSERT_EQ(r.Current(), c.state) << how << ": " << r.Problem();
        if (c.state == State::Malformed) {
            EXPECT_NE(r.Problem().find(c.body), std::string::npos) << how << ": " << r.Problem();
        } else {
            EXPECT_EQ(r.Status(), c.status) << how;
            EXPECT_EQ(r.Body(), c.body) << how;
        }
    }
}

TEST(HttpResponse, EachFramingGivesTheWholeBody) {
    // Chunk sizes are hexadecimal: in the chunked row 5 covers {"err and B, that is 11, covers the
    // rest, giving 16 bytes of body without the extension or trailer. The last row has 2 of 5
    // bytes, and the part received can already be read.
    const Case cases[] = {
        {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", false,
         State::Complete, 200, "{\"ok\":true}"},
        {"Content-Length, bytes after the body",
         "HTTP/1.1 404 Not Found\r\ncontent-length:  2 \r\n\r\n{}trailing", false, State::Complete,
         404, "{}"},
        {"chunked, with an extension and a trailer",
         "HTTP/1.1 409 Conflict\r\nTransfer-Encoding: Chunked\r\n\r\n5;x=1\r\n{\"err\r\n"
         "B\r\nor\":\"lock\"}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         false, State::Complete, 409, "{\"error\":\"lock\"}"},
        {"until the connection ends", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n{\"a\":1}", true,
         State::Complete, 200, "{\"a\":1}"},
        {"204 carries no body", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, 204, ""},
        {"a status line without a reason", "HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n", false,
         State::Complete, 500, ""},
        {"still waiting for the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", false,
         State::Incomplete, 200, "ab"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(HttpResponse, APeerThatLiesOrStopsEarlyGivesNoAnswer) {
    // The rows that set connectionEnds are valid as far as they go and turn malformed only through
    // End; the others must fail on their bytes alone, with the connection still open. In the
    // overlong chunk the parser has taken "ab" and finds "c" where the line break belongs. The
    // last row sends kMaxHead filler bytes on top of the 20 before them, so it passes the bound
    // without a blank line.
    const Case cases[] = {
        {"closed before anything came", "", true, State::Malformed, 0, "closed within the headers"},
        {"closed within the headers", "HTTP/1.1 200 OK\r\nContent-", true, State::Malformed, 0,
         "closed within the headers"},
        {"closed within a Content-Length body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{}",
         true, State::Malformed, 0, "closed within the body"},
        {"closed within the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab",
         true, State::Malformed, 0, "closed within the body"},
        {"no HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Malformed, 0, "status line"},
        {"a status of letters", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::Malformed, 0,
         "status line"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", false,
         State::Malformed, 0, "Content-Length"},
        {"a length of letters", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
         State::Malformed, 0, "Content-Length"},
        {"a length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
         false, State::Malformed, 0, "too large"},
        {"a header without a name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", false, State::Malformed, 0,
         "no name"},
        {"another transfer encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false,
         State::Malformed, 0, "chunked"},
        {"a chunk size of letters",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n", false,
         State::Malformed, 0, "size is no number"},
        {"a chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", false,
         State::Malformed, 0, "does not end"},
        {"headers that never end",
         "HTTP/1.1 200 OK\r\nX: " + std::string(HttpResponse::kMaxHead, 'x'), false,
         State::Malformed, 0, "never end"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

}  // namespace
