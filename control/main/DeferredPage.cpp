/*
 * Builds a page's controls once, on first show or on request.
 */
#include "control/main/DeferredPage.h"

void DeferredPage::EnsureBuilt() {
    if (built_) {
        return;
    }
    // Set first, so a nested call from BuildControls returns at once.
    built_ = true;
    BuildControls();
}

void DeferredPage::setVisible(bool visible) {
    if (visible) {
        EnsureBuilt();
    }
    QWidget::setVisible(visible);
}
