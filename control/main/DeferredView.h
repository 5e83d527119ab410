#pragma once

#include <optional>

// The view a page's logic talks to while the page's controls do not exist yet (they are built
// when the page is first needed, so that the window shows its first page sooner). It keeps what
// the logic has shown, so nothing the device reports in the meantime is lost; Attach shows that
// in the controls and from then on every call goes straight to them. Reads before Attach answer
// from the kept state, as the untouched controls would.
template <class View>
class DeferredView : public View {
public:
    void Attach(View& controls) {
        ShowKeptIn(controls);
        controls_ = &controls;
    }
    bool Attached() const { return controls_ != nullptr; }

protected:
    // Shows everything kept in `controls`, then may drop it.
    virtual void ShowKeptIn(View& controls) = 0;

    View* controls_ = nullptr;
};

// Applies `show` to a kept value, if the logic ever set one.
template <class T, class Show>
void ShowIfKept(const std::optional<T>& kept, Show show) {
    if (kept) {
        show(*kept);
    }
}
