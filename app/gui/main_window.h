// The main window "青禾软件": shows the current settings and the imported file,
// and starts the five commands. It is also the main-window label port that the
// commands write to.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "core/app_state.h"
#include "core/ports.h"

class QLabel;

namespace cj::gui {

// What the commands started from the main window talk through.
struct MainWindowPorts {
    MessagePort& messages;
    FileDialogPort& files;
    WaitWindowPort& wait;
    SpreadsheetLauncher& launcher;
};

class MainWindow : public QWidget, public MainLabelsPort {
    Q_OBJECT
  public:
    MainWindow(AppState& state, MainWindowPorts ports, QWidget* parent = nullptr);

    // Runs once the window exists: fills the state and the labels from sys.ini in `appDir`.
    void Start(const std::string& appDir);

    void SetFullMarkLabel(const std::string& subject, const std::string& text) override;
    void SetSubjectListLabel(const std::string& text) override;
    void SetClassCountLabel(const std::string& text) override;
    void SetTopNLabel(const std::string& text) override;
    void SetScoreFileLabel(const std::string& text) override;

    // The button handlers, each one command run to completion.
    void OpenSettingsWindow();
    void GenerateScoreSheet();
    void ImportScoreWorkbook();
    void ProcessScores();
    void ViewSummaryWorkbook();
    void ViewAnalysisWorkbook();

  private:
    void Build();

    AppState& state_;
    MainWindowPorts ports_;
    std::map<std::string, QLabel*> fullMarkLabels_;
    QLabel* subjectList_ = nullptr;  // 透明标签3
    QLabel* classCount_ = nullptr;   // 透明标签5
    QLabel* topN_ = nullptr;         // 透明标签1
    QLabel* scoreFile_ = nullptr;    // 透明标签7
};

}  // namespace cj::gui
