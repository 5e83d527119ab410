/*
 * Gives chosen buttons an accessibility interface whose toggle action clicks them.
 * MakeToggleActionClick installs one factory for the whole program, marks the button with a
 * property and drops an interface Qt already made for it. The next query then reaches the factory,
 * which answers for marked buttons only.
 */
#include "common/qt/ToggleActionClicks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>

namespace {

constexpr const char* kMarker = "lumarixToggleActionClicks";

class ClickingToggleAccessible : public QAccessibleWidget {
public:
    explicit ClickingToggleAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, qobject_cast<QRadioButton*>(button) != nullptr
                                        ? QAccessible::RadioButton
                                        : QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = Button()->text();
        }
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != toggleAction()) {
            QAccessibleWidget::doAction(action);
        } else if (Button()->isEnabled()) {
            Button()->click();
        }
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* MarkedButtons(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Null passes the object on to Qt's other factories, so unmarked buttons keep their usual
    // interface.
    if (button == nullptr || !button->property(kMarker).toBool()) {
        return nullptr;
    }
    return new ClickingToggleAccessible(button);
}

}  // namespace

void MakeToggleActionClick(QAbstractButton& button) {
    static const bool installed = [] {
        QAccessible::installFactory(MarkedButtons);
        return true;
    }();
    (void)installed;
    // Marked before the query below, because that query may already run the factory, which looks
    // for the mark.
    button.setProperty(kMarker, true);
    // Setting the button's name announced it, which made and kept Qt's own interface.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&button);
        made != nullptr && dynamic_cast<ClickingToggleAccessible*>(made) == nullptr) {
        // Qt keeps one interface per object, so an older one would go on answering. One of this
        // class stays, which makes a second call for the same button harmless.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}
