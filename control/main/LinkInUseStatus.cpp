#include "control/main/LinkInUseStatus.h"

CLinkInUseStatus::CLinkInUseStatus(const LinkState& links, ILinkStatusView& view,
                                   std::string idleText)
    : links_(links), view_(view), serial_(*this, idleText), network_(*this, {}), shown_(idleText) {}

// The links change their flags before their lines, so the flags say which line is in use.
void CLinkInUseStatus::Draw() {
    const bool network = links_.serialOpen != 1 && links_.networkOn == 1;
    const std::string& text = network ? network_.Text() : serial_.Text();
    if (text != shown_) {
        shown_ = text;
        view_.ShowLinkStatus(shown_);
    }
}
