#include "control/edid/EdidPageWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qt/AccessibleValue.h"
#include "common/qt/DelayedToolTip.h"
#include "control/edid/EdidControls.h"

namespace {

constexpr int kToolTipDelayMs = 200;

QString Id(int id) {
    return QString::number(id);
}

QString ForInput(const char* what, int input) {
    return QStringLiteral("%1 input %2").arg(QString::fromUtf8(what)).arg(input);
}

template <class Table>
int IndexOfMask(const Table& table, int mask) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].mask == mask) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Hidden option controls keep their place, so a group does not change shape with the mode.
void KeepPlaceWhenHidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

EdidPageWidget::EdidPageWidget(PageContext& context, QWidget* parent, PageBuild build)
    : DeferredPage(parent), page_(context, timers_, view_) {
    BuildNowIf(build);
}

void EdidPageWidget::BuildControls() {
    auto* groups = new QGridLayout;
    for (int input = 1; input <= kEdidInputCount; ++input) {
        // Odd inputs on the left, even on the right, from top to bottom.
        groups->addWidget(BuildInput(input), (input - 1) / 2, (input - 1) % 2);
    }

    status_ = new QLineEdit(this);
    status_->setObjectName(Id(kEdidStatusId));
    status_->setReadOnly(true);
    DescribeValueEdit(*status_, QStringLiteral("EDID status"));

    auto* page = new QVBoxLayout(this);
    page->addLayout(groups);
    page->addStretch();
    page->addWidget(status_);
    view_.Attach(*this);
}

QWidget* EdidPageWidget::BuildInput(int input) {
    const EdidInputControls& ids = EdidInputOf(input);
    InputControls& controls = At(input);

    auto* group = new QGroupBox(QStringLiteral("Set Input HDMI  %1").arg(input), this);
    group->setObjectName(Id(ids.groupId));
    auto* grid = new QGridLayout(group);

    auto* label = new QLabel(QStringLiteral("Mode:"), group);
    label->setObjectName(Id(ids.labelId));
    controls.modes = new QComboBox(group);
    controls.modes->setObjectName(Id(ids.modeListId));
    // A list is named by its current item; the description says whose mode it is.
    DescribeValueBox(*controls.modes, ForInput("Mode", input));
    for (const char* text : kEdidModeTexts) {
        controls.modes->addItem(QString::fromUtf8(text));
    }
    label->setBuddy(controls.modes);
    // Only the operator's own choice edits the record, not the page redrawing the list.
    connect(controls.modes, &QComboBox::activated, this,
            [this, input](int item) { page_.ChooseMode(input, item); });

    controls.read = new QPushButton(QStringLiteral("Read"), group);
    controls.read->setObjectName(Id(ids.readId));
    controls.read->setAccessibleName(ForInput("Read", input));
    connect(controls.read, &QPushButton::clicked, this, [this, input] { page_.ReadInput(input); });

    for (std::size_t i = 0; i < kEdidOptionBoxes.size(); ++i) {
        const EdidOptionBox& option = kEdidOptionBoxes[i];
        auto* box = new QCheckBox(QString::fromUtf8(option.caption), group);
        box->setObjectName(Id(ids.boxIds[i]));
        box->setAccessibleName(ForInput(option.caption, input));
        if (*option.toolTip != '\0') {
            new DelayedToolTip(*box, QString::fromUtf8(option.toolTip), kToolTipDelayMs);
        }
        toggles_.Connect(
            *box, [this, input, mask = option.mask](bool on) { page_.SetOption(input, mask, on); });
        KeepPlaceWhenHidden(box);
        controls.boxes[i] = box;
    }

    controls.apply = new QPushButton(QStringLiteral("Apply"), group);
    controls.apply->setObjectName(Id(ids.applyId));
    controls.apply->setAccessibleName(ForInput("Apply", input));
    connect(controls.apply, &QPushButton::clicked, this,
            [this, input] { page_.ApplyInput(input); });

    // Each group box is the radio buttons' parent, so every input has an exclusive choice.
    for (std::size_t i = 0; i < kEdidAudioChoices.size(); ++i) {
        const EdidAudioChoice& choice = kEdidAudioChoices[i];
        auto* radio = new QRadioButton(QString::fromUtf8(choice.caption), group);
        radio->setObjectName(Id(ids.audioIds[i]));
        radio->setAccessibleName(ForInput(choice.caption, input));
        // A click on the layout already shown still chooses it: a record read as 0x0a shows
        // "2.0 CH", and a click there leaves 0x02.
        toggles_.ConnectChoice(
            *radio, [this, input, mask = choice.mask] { page_.ChooseAudio(input, mask); });
        KeepPlaceWhenHidden(radio);
        controls.audio[i] = radio;
    }

    grid->addWidget(label, 0, 0);
    grid->addWidget(controls.modes, 0, 1, 1, 2);
    grid->addWidget(controls.read, 0, 3);
    grid->addWidget(controls.boxes[0], 1, 0);  // HDR
    grid->addWidget(controls.boxes[1], 1, 1);  // 3D
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(controls.boxes[2 + i], 2, i);  // 30Bit, 36Bit, 48Bit
        grid->addWidget(controls.audio[i], 3, i);
    }
    grid->addWidget(controls.apply, 2, 3);
    return group;
}

void EdidPageWidget::SelectMode(int input, int item) {
    At(input).modes->setCurrentIndex(item);
}

void EdidPageWidget::SetOptionBox(int input, int mask, bool checked) {
    toggles_.Redraw(
        [&] { At(input).boxes[IndexOfMask(kEdidOptionBoxes, mask)]->setChecked(checked); });
}

void EdidPageWidget::SelectAudio(int input, int mask) {
    toggles_.Redraw(
        [&] { At(input).audio[IndexOfMask(kEdidAudioChoices, mask)]->setChecked(true); });
}

void EdidPageWidget::SetOptionsVisible(int input, bool visible) {
    InputControls& controls = At(input);
    for (QCheckBox* box : controls.boxes) {
        box->setVisible(visible);
    }
    for (QRadioButton* radio : controls.audio) {
        radio->setVisible(visible);
    }
}

void EdidPageWidget::SetReadEnabled(int input, bool enabled) {
    SetWaitingButtonEnabled(*At(input).read, enabled);
}

void EdidPageWidget::SetApplyEnabled(int input, bool enabled) {
    SetWaitingButtonEnabled(*At(input).apply, enabled);
}

// While a Read or Apply waits, focus waits on the status box, which says "Waiting...", rather
// than passing on to the next box or radio button, where Space would change an option.
void EdidPageWidget::SetWaitingButtonEnabled(QPushButton& button, bool enabled) {
    if (!enabled) {
        waitingFocus_.BeforeDisabled(button, *status_);
    }
    button.setEnabled(enabled);
    if (enabled) {
        waitingFocus_.AfterEnabled(button);
    }
}

void EdidPageWidget::SetStatusText(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}
