#pragma once

#include <string>

#include "daemon/site/SiteJournal.h"

// The site database, and what its last write said: a model change that failed there is a
// storage failure, not a refusal.
class HubJournal final : public SiteJournal {
public:
    explicit HubJournal(SiteJournal& inner) : inner_(inner) {}
    std::string Write(const SiteWrite& write) override {
        failed_ = inner_.Write(write);
        return failed_;
    }
    // Whether `error`, a model change's answer, came from the last write.
    bool Failed(const std::string& error) const { return !error.empty() && error == failed_; }
    void Forget() { failed_.clear(); }

private:
    SiteJournal& inner_;
    std::string failed_;
};
