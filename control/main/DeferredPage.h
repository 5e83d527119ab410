#pragma once

#include <QWidget>

// When a page builds its controls: at once, or when it is first needed (DeferredPage).
enum class PageBuild { Now, WhenNeeded };

// A tab page whose controls are built when it is first needed: before it is first shown, by
// whatever path (a click on its tab, the keyboard, a screen reader, the program), or when the
// window asks. It is built before it becomes visible, so the tab widget's move of focus into the
// newly shown page finds the page's controls. Until then the page's logic talks to a
// DeferredView.
class DeferredPage : public QWidget {
    Q_OBJECT
public:
    void EnsureBuilt();
    bool IsBuilt() const { return built_; }

    void setVisible(bool visible) override;

protected:
    explicit DeferredPage(QWidget* parent) : QWidget(parent) {}
    // Builds the controls and attaches them to the page's DeferredView.
    virtual void BuildControls() = 0;
    void BuildNowIf(PageBuild build) {
        if (build == PageBuild::Now) {
            EnsureBuilt();
        }
    }

private:
    bool built_ = false;
};
