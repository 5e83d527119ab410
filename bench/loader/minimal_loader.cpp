// The floor for a firmware transfer: one thread that polls the port, collects a frame until "#"
// and answers a line request at once with the line, without a window, a second thread or a
// hand-off. loader_transfer_bench runs it beside Bootfeed against the same substitute device.
//
//   minimal_loader DEVICE FILE     exits 0 once the device says the transfer is finished,
//                                  printing "cpu-seconds S" and "context-switches N", both
//                                  for the whole process from its start
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 1000);
        }
    }
    return true;
}

// The value of a hexadecimal digit, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A frame's bytes decoded as its characters arrive: pairs of hexadecimal digits between "@"
// and "#", anything else skipped, without an allocation. Only the first bytes are kept; a line
// request needs four.
struct FrameBytes {
    static constexpr std::size_t kKept = 8;
    std::array<int, kKept> bytes{};
    std::size_t count = 0;
    int high = -1;

    void Start() {
        count = 0;
        high = -1;
    }
    void Feed(char c) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return;
        }
        if (high < 0) {
            high = digit;
            return;
        }
        if (count < kKept) {
            bytes[count] = high * 16 + digit;
        }
        ++count;
        high = -1;
    }
};

// What the whole process cost from its start: processor time and context switches, voluntary
// (waiting for the device) and involuntary (preempted) together.
void PrintUsage() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("cpu-seconds %.3f\ncontext-switches %ld\n", cpu, usage.ru_nvcsw + usage.ru_nivcsw);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: minimal_loader DEVICE FILE\n");
        return 2;
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(argv[2], std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line + '\n');
        }
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd < 0 || lines.empty() || ::tcgetattr(fd, &tio) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);

    char start[40];
    std::snprintf(start, sizeof start, "@ W 94  00 %04zx #", lines.size());
    if (!WriteAll(fd, start)) {
        return 1;
    }
    std::size_t current = 0;
    std::size_t next = 0;
    FrameBytes frame;
    bool inFrame = false;
    char buffer[4096];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 20000) != 1) {
            std::fprintf(stderr, "minimal_loader: the device went quiet\n");
            return 1;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '@') {
                frame.Start();
                inFrame = true;
            } else if (c == '#' && inFrame) {
                inFrame = false;
                const auto& b = frame.bytes;
                if (frame.count < 4 || b[0] != 0x94) {
                    continue;
                }
                const std::size_t requested = static_cast<std::size_t>(b[2] * 256 + b[3]);
                if (b[1] == 3) {
                    PrintUsage();
                    return 0;
                }
                if (b[1] == 2 || b[1] == 5) {
                    current = b[1] == 2 ? next : requested;
                    next = current + 1;
                }
                if ((b[1] == 1 || b[1] == 2 || b[1] == 5) && current < lines.size() &&
                    !WriteAll(fd, lines[current])) {
                    return 1;
                }
            } else if (inFrame) {
                frame.Feed(c);
            }
        }
    }
}
