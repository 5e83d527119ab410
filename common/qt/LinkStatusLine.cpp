/*
 * A label that serves as the view of its own CLinkStatus, which gets the label, the timer host and
 * the idle text on construction.
 */
#include "common/qt/LinkStatusLine.h"

namespace {
constexpr int kTickTimer = 1;
}  // namespace

LinkStatusLine::LinkStatusLine(int answerTimeMs, const QString& idleText, QWidget* parent)
    : QLabel(idleText, parent),
      status_(timers_, kTickTimer, answerTimeMs, *this, idleText.toStdString()) {
    setObjectName(QStringLiteral("linkStatus"));
    setAccessibleName(idleText);
    setAccessibleDescription(QStringLiteral("Link status"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void LinkStatusLine::ShowLinkStatus(const std::string& text) {
    setText(QString::fromStdString(text));
    // Without this a screen reader would go on announcing the idle text given in the constructor.
    setAccessibleName(this->text());
}
