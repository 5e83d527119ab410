#include "control/network/IpAddressEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "common/qt/AccessibleValue.h"
#include "control/network/Ipv4Address.h"

IpAddressEdit::IpAddressEdit(const QString& description, QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAccessibleDescription(description);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    const QRegularExpression octet(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?$"));
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        }
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i + 1));
        field->setAccessibleName(QStringLiteral("%1, octet %2").arg(description).arg(i + 1));
        field->setValidator(new QRegularExpressionValidator(octet, field));
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        layout->addWidget(field, 1);
        fields_[static_cast<std::size_t>(i)] = field;
    }
    setFocusProxy(fields_[0]);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    UpdateAccessibleName();
}

std::uint32_t IpAddressEdit::Address() const {
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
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

bool IpAddressEdit::IsBlank() const {
    for (const auto* field : fields_) {
        if (!field->text().isEmpty()) {
            return false;
        }
    }
    return true;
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
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("0000.0000.0000.0000")) +
                      margins.left() + margins.right();
    return {width, QFrame::sizeHint().height()};
}

void IpAddressEdit::OnFieldEdited(int index) {
    if (fields_[static_cast<std::size_t>(index)]->text().size() == 3) {
        FocusField(index + 1);
    }
    UpdateAccessibleName();
}

void IpAddressEdit::FocusField(int index) {
    if (index < 0 || index >= static_cast<int>(fields_.size())) {
        return;
    }
    auto* field = fields_[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        auto* field = fields_[static_cast<std::size_t>(i)];
        if (field != watched) {
            continue;
        }
        if (key->text() == QStringLiteral(".") || key->key() == Qt::Key_Space) {
            if (!field->text().isEmpty()) {
                FocusField(i + 1);
            }
            return true;
        }
        if (key->key() == Qt::Key_Backspace && field->text().isEmpty()) {
            FocusField(i - 1);
            return true;
        }
        if (key->key() == Qt::Key_Right && field->cursorPosition() == field->text().size() &&
            i + 1 < static_cast<int>(fields_.size())) {
            FocusField(i + 1);
            return true;
        }
        if (key->key() == Qt::Key_Left && field->cursorPosition() == 0 && i > 0) {
            FocusField(i - 1);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    }
    QFrame::changeEvent(event);
}

void IpAddressEdit::UpdateAccessibleName() {
    ShowValueInName(*this,
                    IsBlank() ? QString() : QString::fromStdString(ipv4::ToDotted(Address())));
}
