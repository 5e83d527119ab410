/*
 * Talks to a router protocol server for the tests and waits without blocking it. Bytes go from the
 * socket through Take() into buffer_, are cut at empty lines, and queue up in blocks_. Next()
 * hands them out in order, and Prelude() and WaitFor() are loops over it. Its waiting runs the Qt
 * event loop, so a server on the same thread goes on working.
 */
#include "tests/daemon/videohub/RouterClient.h"

#include <QTest>

// "5 1" gives items[5] = "1". Lines without a space are skipped, but a first word that isn't a
// number makes std::stoi throw.
std::map<int, std::string> RouterClient::Block::Items() const {
    std::map<int, std::string> items;
    for (const std::string& line : lines) {
        const auto space = line.find(' ');
        if (space != std::string::npos && space > 0) {
            items[std::stoi(line.substr(0, space))] = line.substr(space + 1);
        }
    }
    return items;
}

RouterClient::RouterClient(quint16 port) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
}

bool RouterClient::Connected(int ms) {
    return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(ms);
}

void RouterClient::Send(const std::string& text) {
    socket.write(text.data(), static_cast<qint64>(text.size()));
    socket.flush();
}

void RouterClient::Take() {
    const QByteArray bytes = socket.readAll();
    buffer_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (auto end = buffer_.find("\n\n"); end != std::string::npos; end = buffer_.find("\n\n")) {
        Block block;
        std::size_t at = 0;
        // For "ACK\n\n" `end` is 3: the first round takes "ACK" and moves `at` to 4, which ends
        // the loop.
        while (at <= end) {
            const auto next = buffer_.find('\n', at);
            const std::string line = buffer_.substr(at, next - at);
            (block.header.empty() ? block.header : block.lines.emplace_back()) = line;
            at = next + 1;
        }
        buffer_.erase(0, end + 2);
        blocks_.push_back(std::move(block));
    }
}

std::optional<RouterClient::Block> RouterClient::Next(int ms) {
    const bool arrived = QTest::qWaitFor(
        [this] {
            Take();
            return !blocks_.empty();
        },
        ms);
    if (!arrived) {
        return std::nullopt;
    }
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
}

std::optional<std::vector<RouterClient::Block>> RouterClient::Prelude(int ms) {
    std::vector<Block> blocks;
    // The time limit applies to each block, not to the whole prelude.
    while (std::optional<Block> block = Next(ms)) {
        blocks.push_back(std::move(*block));
        if (blocks.back().header == "END PRELUDE:") {
            return blocks;
        }
    }
    return std::nullopt;
}

std::optional<RouterClient::Block> RouterClient::WaitFor(
    const std::string& header, const std::function<bool(const Block&)>& match, int ms) {
    // One deadline for all blocks. Those that don't match are consumed and can't be waited for
    // later.
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < ms) {
        std::optional<Block> block = Next(static_cast<int>(ms - started.elapsed()));
        if (block && block->header == header && (!match || match(*block))) {
            return block;
        }
    }
    return std::nullopt;
}

bool RouterClient::ClosedByServer(int ms) {
    return QTest::qWaitFor(
        [this] {
            Take();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        ms);
}

std::string RouterClient::LocalAddress() const {
    return socket.localAddress().toString().toStdString() + ":" +
           std::to_string(socket.localPort());
}
