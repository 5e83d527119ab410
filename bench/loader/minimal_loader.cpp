// The floor for a firmware transfer: one thread that polls the port, collects a frame until "#"
// and answers a line request at once with the line, without a window, a second thread or a
// hand-off. loader_transfer_bench runs it beside Bootfeed against the same substitute device.
//
//   minimal_loader DEVICE FILE     exits 0 once the device says the transfer is finished,
//                                  printing "cpu-seconds S" (its own processor time)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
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

// The bytes of a frame's text between "@" and "#": pairs of hexadecimal digits, anything else
// skipped.
std::vector<int> Decode(const std::string& frame) {
    std::vector<int> bytes;
    int high = -1;
    for (const char c : frame) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        const int digit = std::stoi(std::string(1, c), nullptr, 16);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(high * 16 + digit);
            high = -1;
        }
    }
    return bytes;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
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
    std::string frame;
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
                frame.clear();
                inFrame = true;
            } else if (c == '#' && inFrame) {
                inFrame = false;
                const std::vector<int> b = Decode(frame);
                if (b.size() < 4 || b[0] != 0x94) {
                    continue;
                }
                const std::size_t requested = static_cast<std::size_t>(b[2] * 256 + b[3]);
                if (b[1] == 3) {
                    std::printf("cpu-seconds %.3f\n", CpuSeconds());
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
                frame += c;
            }
        }
    }
}
