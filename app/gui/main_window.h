// The main window "青禾软件": shows the current settings and the imported file,
// and starts the five commands. It is also the main-window label port that the
// commands write to. A score file dropped onto it is imported as "导入成绩"
// would; after a run it shows when the summary workbook was written. Below the
// designed controls: the exam's name, the exam to compare with, and the window
// of the stored exams.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "archive/archive.h"
#include "core/app_state.h"
#include "core/ports.h"
#include "platform/xls/workbook.h"
#include "stats/processing.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace cj::gui {

// What the commands started from the main window talk through.
struct MainWindowPorts {
    MessagePort& messages;
    FileDialogPort& files;
    WaitWindowPort& wait;
    SpreadsheetLauncher& launcher;
};

// What to do when the exam's name is another stored exam's.
enum class ClashAnswer { Replace, Rename, Cancel };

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
    void OpenExamsWindow();
    // The same check and report as "导入成绩", for a file given by its path.
    void ImportDroppedFile(const std::string& path);
    void ReportImport(const xls::Workbook& book);

    // The stored exams offered for the comparison, newest first and then
    // 不对比, the earlier exam of this one chosen.
    void FillCompareChoices();

    // The question 覆盖 / 改名 / 取消 (取消 the default); replaceable by tests.
    std::function<ClashAnswer(const StoredExam& stored)> askClash;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void Build();
    // When 汇总成绩.xls was last written; invalid when it is missing.
    QDateTime SummaryWrittenAt() const;
    // Shows `time` in the summary-time label, or hides the label when it is invalid.
    void ShowSummaryTime(const QDateTime& time);
    // After an accepted import: the name field shows the file's name.
    void OnImported();
    // The run's options from the drop-down; nullopt when the user cancelled at
    // the clash question (or chose to rename).
    std::optional<RunOptions> AskRunOptions();

    AppState& state_;
    MainWindowPorts ports_;
    std::map<std::string, QLabel*> fullMarkLabels_;
    QLabel* subjectList_ = nullptr;     // 透明标签3
    QLabel* classCount_ = nullptr;      // 透明标签5
    QLabel* topN_ = nullptr;            // 透明标签1
    QLabel* scoreFile_ = nullptr;       // 透明标签7
    QLabel* summaryTime_ = nullptr;     // "汇总表更新于 …", beside "打开查看"
    QLineEdit* examName_ = nullptr;     // 考试名称
    QComboBox* compareWith_ = nullptr;  // 对比考试
    QDateTime shownSummaryTime_;
    bool running_ = false;  // a processing run is working
};

}  // namespace cj::gui
