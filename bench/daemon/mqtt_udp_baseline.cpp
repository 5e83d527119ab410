// The minimal program that does lumarixd's job, for the benchmark's ratios: one broker
// connection, one UDP socket, no queue, no confirmation rules, no JSON. It reads each device's
// routing once and says "online", polls every change stamp once a second and re-reads the routing
// when it moved, and carries "output/N/set" straight to the device, publishing the routed input
// retained when the device answers.
//   mqtt_udp_baseline BROKER-PORT PREFIX ADDRESS:PORT...
#include <arpa/inet.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/protocol/FrameParser.h"
#include "common/protocol/RequestFrames.h"

namespace {

struct Device {
    std::string id;
    sockaddr_in address{};
    int stamp = -1;  // of the last routing read that came back
    int asked = -1;  // of the routing read on its way
};

std::vector<Device> devices;
int udp = -1;
mosquitto* mosq = nullptr;
std::string prefix;
volatile sig_atomic_t stop = 0;

// Output N's code in the routing requests and replies.
constexpr std::array<int, 8> kRouteCodes{0x00, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x14};

void Send(const Device& d, const std::string& frame) {
    sendto(udp, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&d.address),
           sizeof d.address);
}

void PublishRetained(const std::string& topic, const std::string& payload) {
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, true);
}

void OnReply(Device& d, const ReplyBuffer& b) {
    const int code = b[0];
    if (code == 0x52) {
        const int stamp = b[1] * 256 + b[2];
        if (stamp != d.stamp) {  // asks again while a read is lost
            d.asked = stamp;
            Send(d, BuildRequest<RequestKind::Read>(0x0e));
        }
        return;
    }
    if (code == 0x0e) {
        d.stamp = d.asked;
        for (int output = 1; output <= 8; ++output) {
            PublishRetained(prefix + "/" + d.id + "/output/" + std::to_string(output),
                            std::to_string(b[static_cast<std::size_t>(1 + 3 * (output - 1))] + 1));
        }
        PublishRetained(prefix + "/" + d.id + "/availability", "online");
        return;
    }
    for (int output = 1; output <= 8; ++output) {
        if (kRouteCodes[static_cast<std::size_t>(output - 1)] == code) {
            PublishRetained(prefix + "/" + d.id + "/output/" + std::to_string(output),
                            std::to_string(b[1] + 1));
        }
    }
}

// On libmosquitto's thread: "PREFIX/ID/output/N/set" goes to the device at once.
void OnMessage(mosquitto*, void*, const mosquitto_message* m) {
    const std::string topic = m->topic;
    const std::string payload(static_cast<const char*>(m->payload),
                              static_cast<std::size_t>(m->payloadlen));
    for (const Device& d : devices) {
        const std::string base = prefix + "/" + d.id + "/output/";
        if (topic.rfind(base, 0) == 0 && topic.size() == base.size() + 5) {
            const int output = topic[base.size()] - '0';
            const int input = std::atoi(payload.c_str());
            if (output >= 1 && output <= 8 && input >= 1 && input <= 8) {
                Send(d, BuildRequest<RequestKind::RouteOne>(
                            kRouteCodes[static_cast<std::size_t>(output - 1)], input - 1));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mqtt_udp_baseline BROKER-PORT PREFIX ADDRESS:PORT...\n");
        return 2;
    }
    signal(SIGTERM, [](int) { stop = 1; });
    prefix = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string text = argv[i];
        Device d;
        d.id = "d" + std::to_string(i - 2);
        d.address.sin_family = AF_INET;
        d.address.sin_port =
            htons(static_cast<std::uint16_t>(std::atoi(text.c_str() + text.find(':') + 1)));
        inet_pton(AF_INET, text.substr(0, text.find(':')).c_str(), &d.address.sin_addr);
        devices.push_back(d);
    }
    udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for every device's answer to one round of polls at once.
    const int receiveBuffer = static_cast<int>(devices.size()) * 2048;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    mosquitto_lib_init();
    mosq = mosquitto_new("baseline", true, nullptr);
    mosquitto_message_callback_set(mosq, OnMessage);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(mosq, "127.0.0.1", std::atoi(argv[1]), 30) != MOSQ_ERR_SUCCESS) {
        return 1;
    }
    mosquitto_subscribe(mosq, nullptr, (prefix + "/+/output/+/set").c_str(), 1);
    mosquitto_loop_start(mosq);

    auto next = std::chrono::steady_clock::now();
    while (stop == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            for (const Device& d : devices) {
                Send(d, BuildRequest<RequestKind::Read>(0x52));
            }
            next += std::chrono::seconds(1);
        }
        pollfd p{udp, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        if (poll(&p, 1, static_cast<int>(std::max<long>(0, wait.count()))) <= 0) {
            continue;
        }
        char buf[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
        for (Device& d : devices) {
            if (n > 0 && d.address.sin_addr.s_addr == from.sin_addr.s_addr &&
                d.address.sin_port == from.sin_port) {
                FrameParser parser([&d](const ReplyBuffer& b) { OnReply(d, b); });
                for (ssize_t i = 0; i < n; ++i) {
                    parser.FeedChar(static_cast<unsigned char>(buf[i]));
                }
            }
        }
    }
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    return 0;
}
