#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

// An IPv4 address as operators know the control: four octet fields between dots. Typing a dot,
// or the third digit, moves on to the next field; a dot right after such an automatic move stays
// in the field it moved to, so that typing a whole address fills it octet by octet. Backspace in
// an empty field moves back. Select-all (Ctrl+A) selects the whole address, and what is typed or
// pasted next replaces it; a whole address pasted into any field fills all four. Blank fields
// read as 0. The widget's accessible name follows the address shown; what the address is goes
// into the accessible description given at construction, which also names the control while it
// is blank.
class IpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit IpAddressEdit(const QString& description, QWidget* parent = nullptr);

    std::uint32_t Address() const;  // first octet in the most significant byte
    void SetAddress(std::uint32_t address);
    bool IsBlank() const;
    bool IsComplete() const;  // no field is blank
    void Clear();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool HandleKey(int index, QKeyEvent& key);
    void OnFieldEdited(int index);
    void FocusField(int index);
    void SelectWholeAddress();
    void UpdateAccessibleName();

    std::array<QLineEdit*, 4> fields_{};
    // The field that the third digit of the one before has just moved to, while nothing has been
    // typed into it; -1 for none.
    int enteredByAdvance_ = -1;
    // Select-all took the whole address: the next edit starts a new one in the first field.
    bool wholeSelected_ = false;
};
