/*
 * Supplies the application icon through an icon engine that loads bitmaps on demand.
 * ApplicationIcon installs the engine once, and Qt then calls it for each size it wants to draw.
 * The engine picks a stored size, loads it at the first request and keeps it in decoded_ for later
 * ones.
 */
#include "common/qt/ApplicationIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Decodes a bitmap only when a size of it is asked for, instead of probing every file when the
// icon is made: most starts show two sizes at most, and offscreen none.
class BitmapIconEngine : public QIconEngine {
public:
    explicit BitmapIconEngine(QString desktopId) : desktopId_(std::move(desktopId)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        (void)mode;
        (void)state;
        const int wanted = std::max(size.width(), size.height());
        int chosen = kSizes[std::size(kSizes) - 1];
        // Takes the smallest stored size that is large enough, as shrinking looks better than
        // enlarging: 20 gives 24. Above 256 the largest is kept and scaled up.
        for (const int s : kSizes) {
            if (s >= wanted) {
                chosen = s;
                break;
            }
        }
        // The lookup creates a null pixmap for a new size, which triggers the load. If loading
        // fails it stays null, and the next request tries again.
        QPixmap& bitmap = decoded_[chosen];
        if (bitmap.isNull()) {
            bitmap.load(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(chosen).arg(desktopId_));
        }
        // The scaled copy is not stored. A 48x32 request uses the 48 bitmap and returns it as
        // 32x32.
        return bitmap.size() == size
                   ? bitmap
                   : bitmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Reports a square no larger than the biggest bitmap: 300x40 gives 40x40, 512x512 gives
        // 256x256.
        const int side = std::min({size.width(), size.height(), kSizes[std::size(kSizes) - 1]});
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int s : kSizes) {
            sizes.append(QSize(s, s));
        }
        return sizes;
    }
    QIconEngine* clone() const override { return new BitmapIconEngine(*this); }
    QString key() const override { return QStringLiteral("BitmapIconEngine"); }

private:
    QString desktopId_;
    std::map<int, QPixmap> decoded_;
};

}  // namespace

QIcon ApplicationIcon(const char* desktopId) {
    // The first icon set stays: later calls return it whatever desktopId they pass. QIcon takes
    // ownership of the engine.
    if (QApplication::windowIcon().isNull()) {
        QApplication::setWindowIcon(QIcon(new BitmapIconEngine(QString::fromUtf8(desktopId))));
    }
    return QApplication::windowIcon();
}
