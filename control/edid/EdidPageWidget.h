#pragma once

#include <array>

#include "common/qt/OperatorToggles.h"
#include "common/qt/QtTimerHost.h"
#include "common/qt/WaitingFocus.h"
#include "control/edid/CEdidPage.h"
#include "control/edid/DeferredEdidView.h"
#include "control/main/DeferredPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The "EDID Config" tab: one group per input with its mode list, option boxes, audio choice,
// Read and Apply, and the one-line status box under them.
class EdidPageWidget : public DeferredPage, public IEdidView, private ITimerClient {
    Q_OBJECT
public:
    explicit EdidPageWidget(PageContext& context, QWidget* parent = nullptr,
                            PageBuild build = PageBuild::Now);

    CEdidPage& Page() { return page_; }

    void SelectMode(int input, int item) override;
    void SetOptionBox(int input, int mask, bool checked) override;
    void SelectAudio(int input, int mask) override;
    void SetOptionsVisible(int input, bool visible) override;
    void SetReadEnabled(int input, bool enabled) override;
    void SetApplyEnabled(int input, bool enabled) override;
    void SetStatusText(const std::string& text) override;

private:
    struct InputControls {
        QComboBox* modes = nullptr;
        QPushButton* read = nullptr;
        QPushButton* apply = nullptr;
        std::array<QCheckBox*, 5> boxes{};     // in the order of kEdidOptionBoxes
        std::array<QRadioButton*, 3> audio{};  // in the order of kEdidAudioChoices
    };

    void OnTimer(int id) override { page_.OnTimer(id); }
    void BuildControls() override;
    QWidget* BuildInput(int input);
    InputControls& At(int input) { return inputs_[input - 1]; }
    void SetWaitingButtonEnabled(QPushButton& button, bool enabled);

    std::array<InputControls, 8> inputs_{};
    QLineEdit* status_ = nullptr;
    OperatorToggles toggles_;
    WaitingFocus waitingFocus_;
    QtTimerHost timers_{*this};  // ticks reach the page through OnTimer
    DeferredEdidView view_;      // the page's view; these controls once built
    CEdidPage page_;
};
