#pragma once

#include <string>
#include <vector>

#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"

// The send helper as the main dialog has it: the frames that a link would carry, and nothing
// (false) while no link is up.
class RecordingSender : public IFrameSender {
public:
    explicit RecordingSender(const LinkState& links) : links_(links) {}
    bool SendFrame(const std::string& text) override {
        if (links_.serialOpen == 0 && links_.networkOn == 0) {
            return false;
        }
        sent.push_back(text);
        return true;
    }
    std::vector<std::string> sent;

private:
    const LinkState& links_;
};
