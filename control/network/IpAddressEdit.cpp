/*
 * Makes four one-octet line edits behave as a single IPv4 field. The validator limits what each
 * accepts and diverts a pasted whole address to SetAddress. The event filter sees keys before the
 * line edits do and handles dots, moves between fields and selection of the whole address. Two
 * members carry over from key to key: wholeSelected_, and enteredByAdvance_, the index of the
 * field entered by an automatic move, or -1. A mouse press or a loss of focus resets both.
 */
#include "control/network/IpAddressEdit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <functional>
#include <utility>

#include "common/qt/AccessibleValue.h"
#include "control/network/Ipv4Address.h"

namespace {

// One field's text: an octet, 0 to 255, or nothing. Text that is a whole address (pasted) is no
// octet; it goes to `onAddress`, which fills all four fields.
class OctetValidator : public QRegularExpressionValidator {
public:
    // The alternatives cover 250 to 255, 200 to 249, 100 to 199 and 0 to 99 without leading zeros,
    // and the last question mark admits an empty field. So "25" passes, while "256" and "07" are
    // refused.
    OctetValidator(std::function<void(std::uint32_t)> onAddress, QObject* parent)
        : QRegularExpressionValidator(
              QRegularExpression(QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?$")),
              parent),
          onAddress_(std::move(onAddress)) {}

    State validate(QString& input, int& pos) const override {
        const State state = QRegularExpressionValidator::validate(input, pos);
        // Only refused text is tried as an address. The state stays Invalid even when it is one,
        // so the line edit rejects the paste itself and the fields change only through the
        // callback.
        if (state == Invalid) {
            if (const auto address = ipv4::FromDotted(input.trimmed().toStdString())) {
                onAddress_(*address);
            }
        }
        return state;
    }

private:
    std::function<void(std::uint32_t)> onAddress_;
};

// Pressing Ctrl sends a key event of its own before the C of Ctrl+C arrives. Without this test
// that event would end the whole-address selection before the copy.
bool IsModifierOnly(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return true;
        default:
            return false;
    }
}

}  // namespace

IpAddressEdit::IpAddressEdit(const QString& description, QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAccessibleDescription(description);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    // The field's own text cannot change while it validates; the address fills the fields after.
    const auto fillAll = [this](std::uint32_t address) {
        // Queued with this as its context, so the call is dropped if the widget is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this, address] { SetAddress(address); }, Qt::QueuedConnection);
    };
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        }
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i + 1));
        field->setAccessibleName(QStringLiteral("%1, octet %2").arg(description).arg(i + 1));
        field->setValidator(new OctetValidator(fillAll, field));
        // No length limit: the validator keeps the field to one octet, and a pasted address must
        // reach it whole.
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        field->installEventFilter(this);
        // textEdited fires for the operator's edits but not for setText, so SetAddress and Clear
        // cause no automatic move; they update the accessible name themselves.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        layout->addWidget(field, 1);
        fields_[static_cast<std::size_t>(i)] = field;
    }
    setFocusProxy(fields_[0]);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // Reads all four fields, so it has to come after the loop that creates them.
    UpdateAccessibleName();
}

std::uint32_t IpAddressEdit::Address() const {
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        // An empty field converts to 0, so 10, blank, blank, 5 reads as the octets 10, 0, 0, 5.
        // Use IsBlank or IsComplete to tell blanks from zeros.
        octets[i] = static_cast<std::uint8_t>(fields_[i]->text().toUInt());
    }
    return ipv4::FromOctets(octets);
}

void IpAddressEdit::SetAddress(std::uint32_t address) {
    const auto octets = ipv4::ToOctets(address);
    for (std::size_t i = 0; i < octets.size(); ++i) {
        fields_[i]->setText(QString::number(octets[i]));
    }
    UpdateAccessibleName();
}

// A partly filled address is neither blank nor complete.
bool IpAddressEdit::IsBlank() const {
    return std::all_of(fields_.begin(), fields_.end(),
                       [](const QLineEdit* field) { return field->text().isEmpty(); });
}

bool IpAddressEdit::IsComplete() const {
    return std::none_of(fields_.begin(), fields_.end(),
                        [](const QLineEdit* field) { return field->text().isEmpty(); });
}

void IpAddressEdit::Clear() {
    for (auto* field : fields_) {
        field->clear();
    }
    UpdateAccessibleName();
}

// As wide as four three-digit fields and their dots, not as wide as four ordinary line edits.
QSize IpAddressEdit::sizeHint() const {
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    // Four digits are measured for each field, one more than an octet can have.
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("0000.0000.0000.0000")) +
                      margins.left() + margins.right();
    return {width, QFrame::sizeHint().height()};
}

void IpAddressEdit::OnFieldEdited(int index) {
    // Typing in the field uses up the mark of the automatic move, so the next dot counts as a real
    // one.
    if (index == enteredByAdvance_) {
        enteredByAdvance_ = -1;
    }
    // Three digits complete an octet: "192" moves on by itself, "10" waits for a dot. The last
    // field has nowhere to go.
    if (fields_[static_cast<std::size_t>(index)]->text().size() == 3 &&
        index + 1 < static_cast<int>(fields_.size())) {
        FocusField(index + 1);
        // Set after FocusField, because the change of focus sends FocusOut to the old field, and
        // eventFilter then resets this member to -1.
        enteredByAdvance_ = index + 1;
    }
    UpdateAccessibleName();
}

void IpAddressEdit::FocusField(int index) {
    // Callers rely on this at both ends: a dot in the last field asks for index 4, Backspace in
    // the first for -1, and neither moves.
    if (index < 0 || index >= static_cast<int>(fields_.size())) {
        return;
    }
    auto* field = fields_[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    // With the content selected, the next digit replaces the old octet, and Backspace erases it
    // whole.
    field->selectAll();
}

void IpAddressEdit::SelectWholeAddress() {
    for (auto* field : fields_) {
        field->selectAll();
    }
    wholeSelected_ = true;
    enteredByAdvance_ = -1;
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const auto found = std::find(fields_.begin(), fields_.end(), watched);
    if (found == fields_.end()) {
        return QFrame::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            // When HandleKey returns true the key is used up and the line edit never sees it.
            if (HandleKey(static_cast<int>(found - fields_.begin()),
                          *static_cast<QKeyEvent*>(event))) {
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            // The operator goes elsewhere: what was selected or just entered no longer counts.
            wholeSelected_ = false;
            enteredByAdvance_ = -1;
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

bool IpAddressEdit::HandleKey(int index, QKeyEvent& key) {
    auto* field = fields_[static_cast<std::size_t>(index)];
    if (key.matches(QKeySequence::SelectAll)) {
        SelectWholeAddress();
        return true;
    }
    if (wholeSelected_ && !IsModifierOnly(key)) {
        wholeSelected_ = false;
        if (key.matches(QKeySequence::Copy) || key.matches(QKeySequence::Cut)) {
            // The clipboard gets the address in dotted form, with 0 for an empty field, or an
            // empty text if all fields are blank. A copy ends here, while a cut goes on to clear
            // the fields.
            QGuiApplication::clipboard()->setText(
                IsBlank() ? QString() : QString::fromStdString(ipv4::ToDotted(Address())));
            if (key.matches(QKeySequence::Copy)) {
                return true;
            }
        }
        // Keys without text, such as the arrows, change nothing; they only end the whole selection
        // and are then handled as usual below.
        const bool edits = !key.text().isEmpty() || key.key() == Qt::Key_Backspace ||
                           key.key() == Qt::Key_Delete || key.matches(QKeySequence::Paste) ||
                           key.matches(QKeySequence::Cut);
        if (edits) {
            // What is typed or pasted replaces the whole address, from its first field on.
            Clear();
            FocusField(0);
            if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete ||
                key.matches(QKeySequence::Cut)) {
                return true;
            }
            // The key was meant for whichever field had the focus, so a copy of it goes to the
            // first one. It passes through this filter again, but wholeSelected_ is already false,
            // so it is treated as an ordinary key and does not loop.
            QKeyEvent again(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                            key.count());
            QCoreApplication::sendEvent(fields_[0], &again);
            return true;
        }
    }
    // After "10" a dot moves on. After "192" the focus has already moved, so the dot is swallowed
    // once; without that, a dot typed out of habit could skip a filled field. In an empty field it
    // does nothing.
    if (key.text() == QStringLiteral(".") || key.key() == Qt::Key_Space) {
        // The third digit has already moved on; this dot belongs to that move.
        const bool afterAdvance = index == enteredByAdvance_;
        enteredByAdvance_ = -1;
        if (!afterAdvance && !field->text().isEmpty()) {
            FocusField(index + 1);
        }
        return true;
    }
    if (key.key() == Qt::Key_Backspace && field->text().isEmpty()) {
        FocusField(index - 1);
        return true;
    }
    // Right and Left leave the field only from its end or start; elsewhere the line edit moves its
    // own cursor.
    if (key.key() == Qt::Key_Right && field->cursorPosition() == field->text().size() &&
        index + 1 < static_cast<int>(fields_.size())) {
        FocusField(index + 1);
        return true;
    }
    if (key.key() == Qt::Key_Left && field->cursorPosition() == 0 && index > 0) {
        FocusField(index - 1);
        return true;
    }
    return false;
}

void IpAddressEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    }
    QFrame::changeEvent(event);
}

void IpAddressEdit::UpdateAccessibleName() {
    // A blank address is passed on as an empty string, so that it is not announced as four zeros.
    ShowValueInName(*this,
                    IsBlank() ? QString() : QString::fromStdString(ipv4::ToDotted(Address())));
}
