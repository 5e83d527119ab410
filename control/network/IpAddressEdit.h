#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

// An IPv4 address as operators know the control: four octet fields between dots. Typing a dot,
// or the third digit, moves on to the next field; Backspace in an empty field moves back.
// Blank fields read as 0. The widget's accessible name follows the address shown; what the
// address is goes into the accessible description given at construction, which also names the
// control while it is blank.
class IpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit IpAddressEdit(const QString& description, QWidget* parent = nullptr);

    std::uint32_t Address() const;  // first octet in the most significant byte
    void SetAddress(std::uint32_t address);
    bool IsBlank() const;
    void Clear();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnFieldEdited(int index);
    void FocusField(int index);
    void UpdateAccessibleName();

    std::array<QLineEdit*, 4> fields_{};
};
