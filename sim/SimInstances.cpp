/*
 * Decides who owns a COM number's link and keeps the small record file that makes the decision
 * possible. ClaimOf reads the link, then the record, then /proc, to sort the entry into one of the
 * claim kinds; FirstFreeCom runs it over the numbers in turn. RecordServing stores what GiveBack
 * later needs to restore the link that was replaced. The record and the link are separate files,
 * so a record counts only while it agrees with the link.
 */
#include "sim/SimInstances.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/serial/PortMap.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "switcher-sim";

// Beside the link, hidden from the port map: ".comN.switcher-sim" holding the process id, the
// device path and the user's link target it took the place of, one a line.
fs::path RecordPath(unsigned com) {
    return fs::path(portmap::PortDirectory()) / (".com" + std::to_string(com) + "." + kProgramName);
}

struct Record {
    pid_t pid = 0;
    std::string devicePath;
    std::string previous;
};

std::optional<Record> ReadRecord(unsigned com) {
    std::ifstream in(RecordPath(com));
    Record record;
    long pid = 0;
    // The upper bound keeps the value within what the cast to pid_t below can hold.
    if (!(in >> pid) || pid <= 0 || pid > 0x3fffffff) {
        return std::nullopt;
    }
    // Skips the line feed after the process id; otherwise the first getline would return an empty
    // device path and the record would be rejected.
    in.ignore(1);
    if (!std::getline(in, record.devicePath) || record.devicePath.empty()) {
        return std::nullopt;
    }
    std::getline(in, record.previous);
    record.pid = static_cast<pid_t>(pid);
    return record;
}

bool IsSim(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    return std::getline(comm, name) && name == kProgramName;
}

bool HoldsOpen(const fs::path& process, const std::string& devicePath) {
    std::error_code ec;
    for (fs::directory_iterator fd(process / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
        std::error_code linkError;
        // The entries under fd are symlinks to the open files, so a process that has the device
        // open shows a link equal to its path.
        if (fs::read_symlink(fd->path(), linkError) == devicePath && !linkError) {
            return true;
        }
    }
    return false;
}

bool Serves(pid_t pid, const std::string& devicePath) {
    const fs::path process = "/proc/" + std::to_string(pid);
    // A process id can be reused after its owner has died, so the program name and the open device
    // must match too. This process itself does not count as another server.
    return pid != getpid() && IsSim(process) && HoldsOpen(process, devicePath);
}

}  // namespace

ComClaim ClaimOf(unsigned com) {
    ComClaim claim;
    claim.link = portmap::LinkPath(com);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(claim.link, ec);
    if (ec || !fs::exists(status)) {
        return claim;
    }
    claim.kind = ComClaim::Kind::Users;
    if (!fs::is_symlink(status)) {
        return claim;
    }
    claim.target = fs::read_symlink(claim.link, ec).string();
    if (ec) {
        return claim;
    }
    // A record whose device differs from the link's target is stale: someone has since pointed the
    // link elsewhere, and it is judged as the user's.
    if (const auto record = ReadRecord(com); record && record->devicePath == claim.target) {
        if (Serves(record->pid, claim.target)) {
            claim.kind = ComClaim::Kind::OtherSim;
            claim.holder = record->pid;
        } else {
            claim.kind = ComClaim::Kind::Leftover;
            claim.previous = record->previous;
        }
        return claim;
    }
    // A relative target is resolved from the link's own directory; an absolute one replaces that
    // directory when joined.
    const fs::path device = fs::path(claim.link).parent_path() / claim.target;
    if (!fs::exists(device, ec)) {
        claim.kind = ComClaim::Kind::Borrowed;
        claim.previous = claim.target;
    }
    return claim;
}

std::optional<unsigned> FirstFreeCom() {
    const portmap::Snapshot map = portmap::Snapshot::Read();
    for (unsigned com = 1; com <= portmap::kMaxComNumber; ++com) {
        const ComClaim claim = ClaimOf(com);
        // A leftover with a previous target is passed over, as are borrowed links, because taking
        // it would occupy a number the user has assigned.
        if ((claim.kind == ComClaim::Kind::Leftover && claim.previous.empty()) ||
            (claim.kind == ComClaim::Kind::Free && map.Resolve(com).devicePath.empty())) {
            return com;
        }
    }
    return std::nullopt;
}

bool RecordServing(unsigned com, const std::string& devicePath, const std::string& previous) {
    std::error_code ec;
    fs::create_directories(portmap::PortDirectory(), ec);
    const fs::path record = RecordPath(com);
    // Written beside the record and then renamed over it, so a reader finds the old record or the
    // complete new one, never half of one. The process id keeps two instances from sharing a
    // temporary file.
    const fs::path temp = record.string() + "." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        out << getpid() << '\n' << devicePath << '\n' << previous << '\n';
        if (!out.flush()) {
            errno = EIO;
            fs::remove(temp, ec);
            return false;
        }
    }
    if (::rename(temp.c_str(), record.c_str()) != 0) {
        // Removing the temporary file may change errno, so the reason for the failed rename is
        // kept for the caller.
        const int saved = errno;
        fs::remove(temp, ec);
        errno = saved;
        return false;
    }
    return true;
}

void GiveBack(unsigned com, const std::string& devicePath) {
    const auto record = ReadRecord(com);
    const bool ours = record && record->pid == getpid();
    std::error_code ec;
    // The user's link returns only while the entry still names this device; a link that was
    // changed meanwhile is not overwritten with the old target.
    if (ours && !record->previous.empty() &&
        fs::read_symlink(portmap::LinkPath(com), ec) == devicePath && !ec) {
        portmap::Register(com, record->previous);
    } else {
        portmap::Unregister(com, devicePath);
    }
    if (ours) {
        fs::remove(RecordPath(com), ec);
    }
}
