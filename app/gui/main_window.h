// The main window "青禾软件": shows the current settings and the imported file,
// and starts the five commands. It is also the main-window label port that the
// commands write to. A score file dropped onto it is imported as "导入成绩"
// would; after a run it shows when the summary workbook was written.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <map>
#include <string>

#include "core/app_state.h"
#include "core/ports.h"
#include "platform/xls/workbook.h"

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
    // The same check and report as "导入成绩", for a file given by its path.
    void ImportDroppedFile(const std::string& path);
    void ReportImport(const xls::Workbook& book);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void Build();
    // When 汇总成绩.xls was last written; invalid when it is missing.
    QDateTime SummaryWrittenAt() const;
    // Shows `time` in the summary-time label, or hides the label when it is invalid.
    void ShowSummaryTime(const QDateTime& time);

    AppState& state_;
    MainWindowPorts ports_;
    std::map<std::string, QLabel*> fullMarkLabels_;
    QLabel* subjectList_ = nullptr;  // 透明标签3
    QLabel* classCount_ = nullptr;   // 透明标签5
    QLabel* topN_ = nullptr;         // 透明标签1
    QLabel* scoreFile_ = nullptr;    // 透明标签7
    QLabel* summaryTime_ = nullptr;  // "汇总表更新于 …", beside "打开查看"
    QDateTime shownSummaryTime_;
    bool running_ = false;  // a processing run is working
};

}  // namespace cj::gui
