/* The floor for `lumarixctl status` on a serial link: a C program that finds COMn in the port
 * map, opens the port raw at 115200 baud, sends the three reads of the whole state (full state,
 * IP record, debug state), waits for each reply up to its "#" and prints name, routes, network
 * record and debug state. No event loop, no toolkit, only the C library.
 *
 *   minimal_status COMn|PATH      exit 0 once all three replies came, 1 otherwise */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { kMaxBytes = 64, kReplyMs = 8000 };

/* Sends `request`, then collects the reply's bytes (hex pairs between "@" and "#") into `out`;
 * the number of bytes, or -1 when the device did not answer in time. */
static int Exchange(int fd, const char* request, unsigned char* out) {
    if (write(fd, request, strlen(request)) < 0) {
        return -1;
    }
    int count = 0;
    int high = -1;
    int inFrame = 0;
    for (;;) {
        char buffer[256];
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, kReplyMs) <= 0) {
            return -1;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '@') {
                inFrame = 1;
                count = 0;
                high = -1;
            } else if (c == '#' && inFrame) {
                return count;
            } else if (inFrame) {
                const char* digits = "0123456789abcdef";
                const char* at = c != 0 ? strchr(digits, c | 0x20) : NULL;
                if (at == NULL) {
                    high = -1;
                } else if (high < 0) {
                    high = (int)(at - digits);
                } else if (count < kMaxBytes) {
                    out[count++] = (unsigned char)(high * 16 + (at - digits));
                    high = -1;
                }
            }
        }
    }
}

static int OpenPort(const char* link) {
    char path[512];
    if (strncmp(link, "COM", 3) == 0) {
        const char* home = getenv("XDG_CONFIG_HOME");
        snprintf(path, sizeof path, "%s/lumarix/ports/com%s", home != NULL ? home : ".", link + 3);
    } else {
        snprintf(path, sizeof path, "%s", link);
    }
    const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: minimal_status COMn|PATH\n", stderr);
        return 2;
    }
    const int fd = OpenPort(argv[1]);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    unsigned char state[kMaxBytes];
    unsigned char net[kMaxBytes];
    unsigned char debug[kMaxBytes];
    const int s = Exchange(fd, "@ R 0e #", state);
    const int n = Exchange(fd, "@ R 40 #", net);
    const int d = Exchange(fd, "@ R 10 #", debug);
    close(fd);
    /* Full state: code, then per output (input from 0, two option bytes), then a 16-byte name;
     * the debug state's 0 is on. */
    if (s < 1 + 24 + 16 || n < 20 || d < 2) {
        fputs("minimal_status: no answer\n", stderr);
        return 1;
    }
    printf("Name:    %.16s\n", (const char*)state + 25);
    for (int o = 0; o < 8; ++o) {
        printf("Output %d: input %d\n", o + 1, state[1 + 3 * o] + 1);
    }
    printf(
        "Network: mac %02x:%02x:%02x:%02x:%02x:%02x, address %d.%d.%d.%d, mask %d.%d.%d.%d, "
        "gateway %d.%d.%d.%d, DHCP %s\n",
        net[1], net[2], net[3], net[4], net[5], net[6], net[7], net[8], net[9], net[10], net[11],
        net[12], net[13], net[14], net[15], net[16], net[17], net[18], net[19] ? "on" : "off");
    printf("Debug:   %s\n", debug[1] == 0 ? "on" : "off");
    return 0;
}
