// The settings window "设置": subject choices (stored at each click), full marks,
// class count and the two cut-offs (stored by "应用", which also rebuilds the
// summary workbook and closes the window; after a warning it stays open).
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "core/app_state.h"
#include "core/ports.h"
#include "app/settings_commands.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace cj::gui {

class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    // Fills the boxes from sys.ini and `state` at once (LoadSettingsWindow).
    SettingsWindow(AppState& state, MainLabelsPort& mainLabels, MessagePort& messages,
                   QWidget* parent = nullptr);

    // What the boxes hold now, as the apply takes it.
    SettingsForm Form() const;

  private:
    void Build();
    void Load();
    void OnSubjectClicked(const std::string& subject, bool ticked);
    void OnApply();

    AppState& state_;
    MainLabelsPort& mainLabels_;
    MessagePort& messages_;
    std::map<std::string, QCheckBox*> subjectBoxes_;
    std::map<std::string, QLineEdit*> fullMarkBoxes_;
    QComboBox* classCount_ = nullptr;
    QLineEdit* topN1_ = nullptr;  // 编辑框2
    QLineEdit* topN2_ = nullptr;  // 编辑框1
    QLineEdit* margin_ = nullptr;  // 临界分差
};

}  // namespace cj::gui
