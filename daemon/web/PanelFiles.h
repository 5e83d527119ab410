#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The browser panel's files, as lumarixd serves them at "/": read once at start from the
// installed folder when there is one (so that a site can update them beside the program), else
// from the copy built into the program, and answered with their content type, an ETag that
// lets a browser keep them until they change, and headers that let the page load nothing from
// any other host.
class PanelFiles {
public:
    struct Answer {
        int status = 200;  // 200, or 304 when the browser's copy is current
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };

    // The files of `folder` (a plain folder or a resource path such as ":/lumarix/web"); none
    // when it holds no index.html.
    static std::optional<PanelFiles> Load(const QString& folder);
    // The installed folder beside the program (PREFIX/share/lumarix/web for PREFIX/bin), else
    // the built-in copy.
    static PanelFiles Default();

    // The file of a request's path ("/" is index.html); none for a path that is no file of the
    // panel. `ifNoneMatch` is the request's If-None-Match header.
    std::optional<Answer> Serve(const std::string& path, const std::string& ifNoneMatch) const;
    const QString& Folder() const { return folder_; }
    std::size_t Count() const { return files_.size(); }

private:
    struct File {
        QByteArray body;
        QByteArray contentType;
        QByteArray etag;
    };
    QString folder_;
    std::map<std::string, File> files_;  // by path below the folder: "index.html", "js/app.js"
};

// "text/javascript; charset=utf-8" for "app.js"; none for a kind the panel does not serve.
std::optional<QByteArray> PanelContentType(const std::string& name);
