/*
 * Loads a folder of web files into memory and answers request paths from that copy. Default tries
 * two places through Load, which keeps the files PanelContentType knows and gives each an ETag
 * from its bytes. Serve only reads the finished map, so an edit on disk shows once the folder is
 * loaded again. The ETag made in Load is what Serve compares with the browser's to choose between
 * 200 and 304.
 */
#include "daemon/web/PanelFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// Matched by exact, case-sensitive ending, first hit first: "js/app.js" finds ".js", while
// "LOGO.PNG" finds nothing and is left out of the panel.
constexpr std::pair<const char*, const char*> kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".webmanifest", "application/manifest+json"},
};

// Nothing from elsewhere: scripts, styles, images and the events' WebSocket from this host
// only, no inline script, no framing by another site.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// Every file is checked again at each load (a panel and the service are updated together) and
// comes from the cache while its ETag holds.
constexpr const char* kCacheControl = "no-cache";

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether If-None-Match names `etag` ("*", or one of a list).
bool Matches(const std::string& ifNoneMatch, const QByteArray& etag) {
    if (ifNoneMatch == "*") {
        return true;
    }
    // A list such as W/"ab", "cd" is cut at the commas, trimmed and compared tag by tag. The
    // quotes stay on, because the stored ETag has them too. The weak mark W/ is dropped, so a weak
    // tag matches the same strong one.
    for (const auto& each : QByteArray::fromStdString(ifNoneMatch).split(',')) {
        QByteArray tag = each.trimmed();
        if (tag.startsWith("W/")) {
            tag = tag.mid(2);
        }
        if (tag == etag) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<QByteArray> PanelContentType(const std::string& name) {
    for (const auto& [end, type] : kContentTypes) {
        if (EndsWith(name, end)) {
            return QByteArray(type);
        }
    }
    return std::nullopt;
}

std::optional<PanelFiles> PanelFiles::Load(const QString& folder) {
    PanelFiles out;
    out.folder_ = folder;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string name = root.relativeFilePath(path).toStdString();
        const auto type = PanelContentType(name);
        QFile file(path);
        // A file of unknown type or one that can't be read is skipped without failing the load;
        // only index.html is required, below.
        if (!type || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        File entry{file.readAll(), *type, {}};
        // The first 32 of the 64 hex digits, in the quotes that HTTP wants around an ETag. Equal
        // bytes give an equal tag, so a restart keeps browser caches valid.
        entry.etag =
            '"' +
            QCryptographicHash::hash(entry.body, QCryptographicHash::Sha256).toHex().left(32) + '"';
        out.files_.emplace(name, std::move(entry));
    }
    // Also the way out for a missing or empty folder, which yields no files; Default then moves on
    // to its next place.
    if (out.files_.count("index.html") == 0) {
        return std::nullopt;
    }
    return out;
}

PanelFiles PanelFiles::Default() {
    // For a program in /usr/bin, cleanPath turns this into /usr/share/lumarix/web.
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/lumarix/web");
    if (auto files = Load(QDir::cleanPath(installed))) {
        return std::move(*files);
    }
    if (auto files = Load(QStringLiteral(":/lumarix/web"))) {
        return std::move(*files);
    }
    // An empty panel: Count is 0 and Serve finds no file for any path.
    return {};
}

std::optional<PanelFiles::Answer> PanelFiles::Serve(const std::string& path,
                                                    const std::string& ifNoneMatch) const {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // Names are looked up, never joined to a folder: no path reaches outside the panel.
    const std::string name = path == "/" ? std::string("index.html") : path.substr(1);
    const auto file = files_.find(name);
    if (file == files_.end()) {
        return std::nullopt;
    }
    Answer answer;
    answer.headers = {{"ETag", file->second.etag},
                      {"Cache-Control", kCacheControl},
                      {"Content-Security-Policy", kContentSecurityPolicy},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"}};
    // A 304 leaves with the shared headers but no body and no Content-Type, since the browser
    // reuses its copy.
    if (!ifNoneMatch.empty() && Matches(ifNoneMatch, file->second.etag)) {
        answer.status = 304;
        return answer;
    }
    answer.body = file->second.body;
    answer.headers.emplace_back("Content-Type", file->second.contentType);
    return answer;
}
