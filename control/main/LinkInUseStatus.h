#pragma once

#include <string>
#include <utility>

#include "common/link/LinkStatus.h"
#include "control/main/LinkState.h"

// The main window's status line tells the link that frames go by: the serial port's line while
// it is open, else the UDP device's while one is connected, else the serial port's own (not
// connected, or how its last connection ended). Each link's CLinkStatus draws into its input
// here; the line chosen goes to `view`.
class CLinkInUseStatus {
public:
    CLinkInUseStatus(const LinkState& links, ILinkStatusView& view, std::string idleText);
    CLinkInUseStatus(const CLinkInUseStatus&) = delete;
    CLinkInUseStatus& operator=(const CLinkInUseStatus&) = delete;

    ILinkStatusView& SerialLine() { return serial_; }
    ILinkStatusView& NetworkLine() { return network_; }

    const std::string& Text() const { return shown_; }

private:
    class Line : public ILinkStatusView {
    public:
        Line(CLinkInUseStatus& owner, std::string text) : owner_(owner), text_(std::move(text)) {}
        void ShowLinkStatus(const std::string& text) override {
            text_ = text;
            owner_.Draw();
        }
        const std::string& Text() const { return text_; }

    private:
        CLinkInUseStatus& owner_;
        std::string text_;
    };

    void Draw();

    const LinkState& links_;
    ILinkStatusView& view_;
    Line serial_;
    Line network_;
    std::string shown_;
};
