// The panel's files as the service answers them: by name only, with their type, an ETag a
// browser can revalidate with, and the self-only policy; and the built-in copy complete, every
// file that a page or module names being one of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "daemon/web/PanelFiles.h"

namespace {

// Takes the first header of exactly this name, case included. A missing one gives an empty array,
// so the caller's comparison fails instead of the lookup.
QByteArray HeaderOf(const PanelFiles::Answer& answer, const QByteArray& name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// test. The file is closed on return, so its content is on disk before `Load` reads the folder.
void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class PanelFilesTest : public ::testing::Test {
protected:
    // The files are written before `Load`. notes.txt lies in the same folder only so that a test
    // can see it refused.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Write(dir_.filePath(QStringLiteral("index.html")), "<!doctype html>");
        Write(dir_.filePath(QStringLiteral("js/app.js")), "export {};");
        Write(dir_.filePath(QStringLiteral("notes.txt")), "not served");
        auto files = PanelFiles::Load(dir_.path());
        ASSERT_TRUE(files);
        files_ = std::move(*files);
    }

    QTemporaryDir dir_;
    PanelFiles files_;
};

TEST_F(PanelFilesTest, AFileComesWithItsTypeItsTagAndTheSelfOnlyPolicy) {
    const struct {
        const char* path;
        const char* type;
        const char* body;
    } cases[] = {{"/", "text/html; charset=utf-8", "<!doctype html>"},
                 {"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
                 {"/js/app.js", "text/javascript; charset=utf-8", "export {};"}};
    for (const auto& c : cases) {
        // "/" and "/index.html" must give the same page.
        const auto answer = files_.Serve(c.path, "");
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(HeaderOf(*answer, "Content-Type"), c.type);
        EXPECT_EQ(HeaderOf(*answer, "Cache-Control"), "no-cache");
        EXPECT_TRUE(HeaderOf(*answer, "Content-Security-Policy").startsWith("default-src 'none'"));
        // 32 characters between two quotation marks; the quotes are part of the tag.
        EXPECT_EQ(HeaderOf(*answer, "ETag").size(), 34);
    }
    EXPECT_NE(HeaderOf(*files_.Serve("/", ""), "ETag"),
              HeaderOf(*files_.Serve("/js/app.js", ""), "ETag"));
}

TEST_F(PanelFilesTest, OnlyThePanelsOwnFilesAreServed) {
    // Paths are matched as they stand: a doubled slash, a dot segment, other letter case or a
    // missing leading slash is not tidied up into a file's name.
    for (const char* path :
         {"/notes.txt", "/js", "/js/", "//index.html", "/../index.html", "/js/../index.html",
          "/./index.html", "index.html", "", "/JS/app.js"}) {
        EXPECT_FALSE(files_.Serve(path, "")) << path;
    }
    // The js folder exists and holds app.js, so it is the absent index.html that makes `Load` give
    // nothing.
    EXPECT_FALSE(PanelFiles::Load(dir_.filePath(QStringLiteral("js"))))
        << "a folder without index.html";
}

TEST_F(PanelFilesTest, ABrowsersCurrentCopyIsAnsweredWithoutItsBody) {
    const QByteArray etag = HeaderOf(*files_.Serve("/", ""), "ETag");
    const struct {
        std::string ifNoneMatch;
        int status;
    } cases[] = {{etag.toStdString(), 304},
                 {"W/" + etag.toStdString(), 304},
                 {"\"other\", " + etag.toStdString(), 304},
                 {"*", 304},
                 {"\"other\"", 200},
                 {etag.mid(1, 32).toStdString(), 200}};
    // The tag matches with the weak prefix W/, inside a list, or through "*". The last case strips
    // the quotes with `mid(1, 32)` and must not match, so the full body comes back. The tag is
    // sent with a 304 too.
    for (const auto& c : cases) {
        const auto answer = files_.Serve("/", c.ifNoneMatch);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << c.ifNoneMatch;
        EXPECT_EQ(answer->body.isEmpty(), c.status == 304) << c.ifNoneMatch;
        EXPECT_EQ(HeaderOf(*answer, "ETag"), etag);
    }
}

TEST(PanelBuiltInTest, EveryFileThatThePanelNamesIsBuiltIn) {
    const auto files = PanelFiles::Load(QStringLiteral(":/lumarix/web"));
    ASSERT_TRUE(files);
    // src="..." and href="..." of the page, and the modules' imports.
    const QRegularExpression reference(
        QString::fromUtf8(R"re((?:src|href)="([\w./-]+\.\w+)"|from "\./([\w.-]+\.js)")re"));
    // Collects mentions, not distinct files, so a name used twice is in here twice.
    QStringList named;
    for (QDirIterator each(QStringLiteral(":/lumarix/web"),
                           {QStringLiteral("*.html"), QStringLiteral("*.js")}, QDir::Files,
                           QDirIterator::Subdirectories);
         each.hasNext();) {
        QFile file(each.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            // Only one of the two groups captures in a match. Group 1 is a src or href and is used
            // as written; group 2 is an import relative to the js folder, so "./app.js" becomes
            // "js/app.js".
            const auto match = it.next();
            named << (match.captured(1).isEmpty() ? QStringLiteral("js/") + match.captured(2)
                                                  : match.captured(1));
        }
    }
    // Without a lower bound, a pattern that matched nothing would leave the list empty and the
    // loop below would pass without checking a file.
    EXPECT_GE(named.size(), 12);
    for (const QString& name : named) {
        // The names are written without a leading slash, and `Serve` does not answer a path that
        // lacks one.
        EXPECT_TRUE(files->Serve("/" + name.toStdString(), "")) << name.toStdString();
    }
}

}  // namespace
