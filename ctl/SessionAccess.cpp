/*
 * Runs device operations on the session and waits for their end. The public methods wrap the
 * session's call in a lambda and give it to Run, which has the session carry it out and turns the
 * outcome into a result with an exit status.
 */
#include "ctl/SessionAccess.h"

// `start` has to be called before RunToEnd returns, since the lambdas hold their callers'
// parameters by reference. A failure becomes kExitFailed whatever its cause.
AccessResult SessionAccess::Run(const std::function<void(DeviceSession::Done)>& start) {
    const auto r = session_.RunToEnd(start);
    return {r.ok, r.text, r.ok ? kExitOk : kExitFailed};
}

AccessResult SessionAccess::ReadState() {
    return Run([this](auto done) { session_.ReadState(done); });
}

AccessResult SessionAccess::Route(int input, int output) {
    return Run([&](auto done) { session_.Route(input, output, done); });
}

AccessResult SessionAccess::ReadEdid(int input) {
    return Run([&](auto done) { session_.ReadEdid(input, done); });
}

AccessResult SessionAccess::WriteEdid(int input, InputEdidSetting setting) {
    return Run([&](auto done) { session_.WriteEdid(input, setting, done); });
}

AccessResult SessionAccess::ReadName() {
    return Run([this](auto done) { session_.ReadName(done); });
}

AccessResult SessionAccess::WriteName(const std::string& utf8) {
    return Run([&](auto done) { session_.WriteName(utf8, done); });
}

AccessResult SessionAccess::ReadNetRecord() {
    return Run([this](auto done) { session_.ReadNetRecord(done); });
}

AccessResult SessionAccess::WriteNetRecord(NetworkChange change) {
    return Run([&](auto done) { session_.WriteNetRecord(change, done); });
}

AccessResult SessionAccess::System(SystemCommand command, bool on) {
    return Run([&](auto done) {
        // `on` matters only for Power and Debug. The cases return their calls' results, so these
        // must share one type for the lambda's return type to be deduced.
        switch (command) {
            case SystemCommand::Reset:
                return session_.Reset(done);
            case SystemCommand::Defaults:
                return session_.Defaults(done);
            case SystemCommand::Power:
                return session_.Power(on, done);
            case SystemCommand::Debug:
                return session_.Debug(on, done);
        }
    });
}
