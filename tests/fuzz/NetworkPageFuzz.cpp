// Any datagrams reaching the network page: search answers while it searches, or the connected
// device's and strangers' datagrams while it is connected, with the change-stamp poll ticking
// between them. Datagrams are split at newlines; the first byte of each picks its sender and
// whether a second passes before it. The decoder keeps within its buffer, the list within its
// limit, and while connected only the device's own datagrams reach the receive path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"
#include "control/network/CNetConnectPage.h"
#include "control/network/Ipv4Address.h"
#include "control/network/SearchAnswerDecoder.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/RecordingSender.h"

namespace {

constexpr std::uint32_t kPc = ipv4::FromOctets({10, 0, 0, 5});
constexpr std::uint32_t kSenders[] = {ipv4::FromOctets({10, 0, 0, 21}),
                                      ipv4::FromOctets({10, 0, 0, 22}),
                                      ipv4::FromOctets({10, 0, 0, 99}), kPc};
constexpr std::uint32_t kDevice = kSenders[0];

// The search decoder alone, datagram after datagram, as a search sees them.
void ThroughDecoder(std::string_view all) {
    SearchAnswerDecoder decoder;
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        decoder.Decode(all.substr(start, end - start));
        start = end + 1;
    }
}

void ThroughPage(std::string_view all, bool connected) {
    DeviceState device;
    LinkState links;
    RecordingSender sender{links};
    FakeMessageBoxes boxes;
    PageContext context{device, links, sender, boxes};
    FakeTimerHost timers;
    FakeNetConnectView view;
    FakeUdpSocket socket;
    RecordingTextSink sink;
    FakeLocalHost host;
    RecordingUrlOpener browser;
    host.resolved = {kPc};
    host.interfaces = {kPc};
    CNetConnectPage page{context, timers, view, {socket, sink, host, browser}};
    timers.SetClient(&page);
    page.InitPage();
    page.ToggleSocket();
    if (connected) {
        view.SetAddress(netctl::kDeviceAddress, kDevice);
        page.ToggleDevice();
    } else {
        page.SearchDevice();
    }
    std::size_t fromDevice = 0;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        const auto head = static_cast<unsigned char>(all[start]);
        if ((head & 4) != 0) {
            timers.Advance(CNetConnectPage::kPollPeriodMs);
        }
        fromDevice += kSenders[head & 3] == kDevice ? 1 : 0;
        socket.Deliver(all.substr(start + 1, end - start - 1), kSenders[head & 3]);
        start = end + 1;
    }
    if (page.Devices().size() > CNetConnectPage::kMaxDevices) {
        std::abort();
    }
    if (sink.texts.size() > fromDevice) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            ThroughDecoder(rest);
            break;
        case 1:
            ThroughPage(rest, false);
            break;
        default:
            ThroughPage(rest, true);
            break;
    }
    return 0;
}
