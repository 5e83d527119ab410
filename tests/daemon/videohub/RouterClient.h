#pragma once

#include <QTcpSocket>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A router protocol client as a control panel would write one from the protocol's description,
// on the test's event loop: it connects, sends text, and cuts what arrives into blocks (a header
// line, its lines, an empty line; "ACK" and "NAK" are blocks of their own).
class RouterClient {
public:
    struct Block {
        std::string header;  // "VIDEO OUTPUT ROUTING:", "ACK", ...
        std::vector<std::string> lines;
        // "INDEX VALUE" lines by index.
        std::map<int, std::string> Items() const;
    };
    static constexpr int kPatienceMs = 10000;

    explicit RouterClient(quint16 port);
    bool Connected(int ms = kPatienceMs);
    void Send(const std::string& text);
    // Every block up to and with "END PRELUDE:".
    std::optional<std::vector<Block>> Prelude(int ms = kPatienceMs);
    std::optional<Block> Next(int ms = kPatienceMs);
    // Skips blocks until one with `header` for which `match` holds.
    std::optional<Block> WaitFor(const std::string& header,
                                 const std::function<bool(const Block&)>& match = {},
                                 int ms = kPatienceMs);
    // Whether the server closed the connection within `ms`.
    bool ClosedByServer(int ms = kPatienceMs);
    std::string LocalAddress() const;  // "127.0.0.1:PORT", as the server sees it

    QTcpSocket socket;

private:
    void Take();

    std::string buffer_;
    std::deque<Block> blocks_;
};
