/*
 * Matches adapters with COM links by comparing the files both lead to. Refresh rebuilds the rows
 * from the links and the adapter source. Assign writes one link, removes others that reach the
 * same adapter, then calls Refresh, so a row index from before a successful Assign may no longer
 * fit.
 */
#include "common/serial/ComAssignment.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "common/serial/PortMap.h"
#include "common/serial/SerialErrorText.h"

namespace fs = std::filesystem;

namespace {

// Symbolic links are followed, so two different paths match when they end at one device. A path
// that cannot be resolved gives false, not an exception.
bool SameDevice(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// The link of COM n: as written, and made absolute; both empty without one.
struct Link {
    std::string written;
    std::string absolute;
};
Link LinkOf(unsigned n) {
    std::error_code ec;
    const fs::path link = portmap::LinkPath(n);
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        return {};
    }
    return {target.string(),
            (target.is_absolute() ? target : link.parent_path() / target).string()};
}

}  // namespace

CComAssignment::CComAssignment(AdapterSource source) : source_(std::move(source)) {}

void CComAssignment::Refresh() {
    rows_.clear();
    std::vector<std::string> links(portmap::kMaxComNumber + 1);
    for (unsigned n = 1; n <= portmap::kMaxComNumber; ++n) {
        links[n] = LinkOf(n).absolute;
    }
    for (AdapterInfo& adapter : source_()) {
        Row row{std::move(adapter), std::nullopt};
        // The lowest number wins when several links reach one adapter.
        for (unsigned n = 1; n <= portmap::kMaxComNumber && !row.comNumber; ++n) {
            if (SameDevice(links[n], row.adapter.devicePath)) {
                row.comNumber = n;
            }
        }
        rows_.push_back(std::move(row));
    }
}

bool CComAssignment::Assign(std::size_t row, unsigned n, std::string& error) {
    if (row >= rows_.size() || n < 1 || n > portmap::kMaxComNumber) {
        error = SystemErrorText(EINVAL);
        return false;
    }
    // This refers into rows_, which Refresh clears, so Refresh has to come after its last use.
    const AdapterInfo& adapter = rows_[row].adapter;
    const std::string target = adapter.byIdPath.empty() ? adapter.devicePath : adapter.byIdPath;
    if (!portmap::Register(n, target)) {
        error = SystemErrorText(errno);
        return false;
    }
    // One adapter, one number: an older link to the same adapter would make it two.
    for (unsigned m = 1; m <= portmap::kMaxComNumber; ++m) {
        const Link other = LinkOf(m);
        if (m != n && SameDevice(other.absolute, adapter.devicePath)) {
            portmap::Unregister(m, other.written);
        }
    }
    Refresh();
    return true;
}
