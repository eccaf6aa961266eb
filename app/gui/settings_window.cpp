// The settings window: its layout as designed, and the wiring of the subject
// check boxes and of "应用" to the settings commands.
#include "app/gui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/gui/keyboard.h"
#include "app/gui/look.h"

namespace cj::gui {

namespace {

struct Rect {
    int x, y, w, h;
};

// One row per subject: its check box in "选择要处理的数据", its label and
// full-mark box in "各科满分".
struct SubjectRow {
    const char* subject;
    Rect checkBox;
    int labelX, labelY;
    const char* editName;
    int editX, editY;
};

const SubjectRow kSubjectRows[] = {
    {"语文", {16, 24, 64, 16}, 6, 24, "编辑框3", 35, 25},
    {"数学", {82, 24, 56, 16}, 7, 52, "编辑框4", 35, 52},
    {"英语", {152, 25, 64, 16}, 7, 79, "编辑框5", 35, 79},
    {"思品", {16, 47, 48, 16}, 7, 107, "编辑框6", 35, 107},
    {"历史", {16, 66, 48, 24}, 8, 135, "编辑框7", 35, 136},
    {"化学", {83, 65, 48, 24}, 82, 25, "编辑框8", 112, 26},
    {"地理", {152, 47, 48, 16}, 84, 52, "编辑框9", 112, 51},
    {"生物", {152, 65, 56, 24}, 84, 81, "编辑框10", 112, 81},
    {"物理", {82, 47, 64, 16}, 85, 107, "编辑框11", 112, 106},
};

QLabel* AddLabel(QWidget* parent, const QString& text, Rect r) {
    auto* label = new QLabel(text, parent);
    Place(label, r.x, r.y, r.w, r.h);
    return label;
}

// Edit boxes take digits only: full marks, cut-offs and the class count are
// whole numbers.
QLineEdit* AddNumberBox(QWidget* parent, const char* name, Rect r) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    Place(edit, r.x, r.y, r.w, r.h);
    return edit;
}

}  // namespace

SettingsWindow::SettingsWindow(AppState& state, MainLabelsPort& mainLabels, MessagePort& messages,
                               QWidget* parent)
    : QDialog(parent), state_(state), mainLabels_(mainLabels), messages_(messages) {
    Build();
    Load();
}

void SettingsWindow::Build() {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("设置"));
    setFont(BaseFont());
    setFixedSize(ClientSizeForOuter(486, 355));

    auto* subjects = new QGroupBox(QStringLiteral("选择要处理的数据"), this);
    subjects->setObjectName(QStringLiteral("学科选择"));
    subjects->setGeometry(28, 42, 208, 118);
    auto* fullMarks = new QGroupBox(QStringLiteral("各科满分"), this);
    fullMarks->setObjectName(QStringLiteral("分组框2"));
    fullMarks->setGeometry(256, 48, 184, 200);

    for (const SubjectRow& row : kSubjectRows) {
        const QString name = QString::fromUtf8(row.subject);
        auto* box = new QCheckBox(name, subjects);
        box->setObjectName(name);
        Place(box, row.checkBox.x, row.checkBox.y, row.checkBox.w, row.checkBox.h);
        // clicked, not toggled: only the user's click stores a choice, never
        // the ticking done while loading.
        connect(box, &QCheckBox::clicked, this,
                [this, subject = std::string(row.subject)](bool ticked) {
                    OnSubjectClicked(subject, ticked);
                });
        subjectBoxes_[row.subject] = box;

        AddLabel(fullMarks, name, {row.labelX, row.labelY, 48, 16})
            ->setObjectName(name + QStringLiteral("1"));
        fullMarkBoxes_[row.subject] =
            AddNumberBox(fullMarks, row.editName, {row.editX, row.editY, 32, 16});
    }
    // The "总分" box is part of the design but nothing reads or stores it.
    auto* total = new QCheckBox(QStringLiteral("总分"), subjects);
    total->setObjectName(QStringLiteral("生物2"));
    Place(total, 16, 88, 56, 24);

    auto* cutOffs = new QGroupBox(QStringLiteral("成绩项目"), this);
    cutOffs->setObjectName(QStringLiteral("分组框1"));
    cutOffs->setGeometry(28, 195, 204, 56);
    AddLabel(cutOffs, QStringLiteral("前"), {13, 25, 16, 16});
    topN1_ = AddNumberBox(cutOffs, "编辑框2", {29, 25, 32, 16});
    AddLabel(cutOffs, QStringLiteral("名"), {68, 25, 24, 16});
    AddLabel(cutOffs, QStringLiteral("前"), {120, 16, 32, 32});
    topN2_ = AddNumberBox(cutOffs, "编辑框1", {136, 24, 32, 16});
    AddLabel(cutOffs, QStringLiteral("名"), {169, 24, 24, 16});

    AddLabel(this, QStringLiteral("班级数:"), {28, 156, 40, 32});
    classCount_ = new QComboBox(this);
    classCount_->setObjectName(QStringLiteral("组合框1"));
    // Editable, so that a grade with more than nine classes can be typed in;
    // a typed number is not added to the list.
    classCount_->setEditable(true);
    classCount_->setInsertPolicy(QComboBox::NoInsert);
    classCount_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), classCount_));
    for (int n = 9; n >= 1; --n) classCount_->addItem(QString::number(n));
    Place(classCount_, 76, 163, 96, 20);
    AddLabel(this, QStringLiteral("个班"), {188, 159, 40, 24});

    // 临界分差 for the 临界生 printout, under the cut-offs, in whole points.
    AddLabel(this, QStringLiteral("临界分差:"), {28, 266, 56, 16});
    margin_ = AddNumberBox(this, "临界分差", {88, 266, 32, 16});
    margin_->setPlaceholderText(QStringLiteral("10"));
    AddLabel(this, QStringLiteral("分"), {124, 266, 24, 16});

    auto* apply = new QPushButton(QStringLiteral("应用"), this);
    apply->setObjectName(QStringLiteral("按钮1"));
    apply->setAutoDefault(false);
    Place(apply, 360, 272, 80, 32);
    connect(apply, &QPushButton::clicked, this, &SettingsWindow::OnApply);
    RefitChildren(this);
    EnterClicksFocusedButton(this);  // Escape closes without applying, as in every dialog
}

void SettingsWindow::Load() {
    const SettingsForm form = LoadSettingsWindow(state_);
    for (const auto& [subject, box] : fullMarkBoxes_) {
        const auto text = form.fullMarkText.find(subject);
        box->setText(text == form.fullMarkText.end() ? QString() : Q(text->second));
    }
    for (const auto& [subject, ticked] : form.ticked) {
        const auto box = subjectBoxes_.find(subject);
        if (box != subjectBoxes_.end()) box->second->setChecked(ticked);
    }
    classCount_->setEditText(Q(form.classCountText));
    topN1_->setText(Q(form.topN1Text));
    topN2_->setText(Q(form.topN2Text));
    margin_->setText(Q(form.marginText));
}

SettingsForm SettingsWindow::Form() const {
    SettingsForm form;
    for (const auto& [subject, box] : fullMarkBoxes_) form.fullMarkText[subject] = Std(box->text());
    for (const auto& [subject, box] : subjectBoxes_) form.ticked[subject] = box->isChecked();
    form.classCountText = Std(classCount_->currentText());
    form.topN1Text = Std(topN1_->text());
    form.topN2Text = Std(topN2_->text());
    form.marginText = Std(margin_->text());
    return form;
}

void SettingsWindow::OnSubjectClicked(const std::string& subject, bool ticked) {
    const Status stored = ToggleSubject(state_, subject, ticked);
    if (!stored) messages_.ShowMessage(stored.error().message, MessageIcon::Warning);
}

void SettingsWindow::OnApply() {
    // ApplySettings shows its own warnings. After one the window stays open with
    // the boxes as typed, so that the user can mend them and apply again.
    if (ApplySettings(state_, Form(), mainLabels_, messages_).ok()) accept();
}

}  // namespace cj::gui
