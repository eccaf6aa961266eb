// The main window: its layout as designed, the wiring of its buttons to the
// commands, dropped files, and the processing run in a worker thread.
#include "app/gui/main_window.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <memory>

#include "app/commands.h"
#include "app/gui/exams_window.h"
#include "app/gui/keyboard.h"
#include "app/gui/look.h"
#include "app/gui/qt_ports.h"
#include "app/gui/settings_window.h"
#include "common/text.h"
#include "stats/exam_record.h"
#include "stats/import_report.h"
#include "stats/processing.h"
#include "workbooks/import.h"
#include "workbooks/score_sheet.h"

namespace cj::gui {

namespace {

struct FullMarkLabel {
    const char* subject;
    int x, y;
};

// The full-mark labels of "各科满分", each 48 x 16, showing e.g. "语文120".
const FullMarkLabel kFullMarkLabels[] = {
    {"语文", 8, 18},   {"数学", 77, 18},  {"英语", 144, 18}, {"物理", 209, 19}, {"化学", 268, 28},
    {"生物", 209, 43}, {"地理", 145, 42}, {"思品", 76, 42},  {"历史", 8, 42},
};

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h,
                 const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    SetTextColour(label, colour);
    Place(label, x, y, w, h);
    return label;
}

QGroupBox* AddGroup(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                    int h) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QString::fromUtf8(name));
    SetTextColour(group, kTeal);
    group->setGeometry(x, y, w, h);
    return group;
}

void SetLabelText(QLabel* label, const std::string& text) {
    label->setText(Q(text));
    Refit(label);
}

}  // namespace

MainWindow::MainWindow(AppState& state, MainWindowPorts ports, QWidget* parent)
    : QWidget(parent), state_(state), ports_(ports) {
    Build();
}

void MainWindow::Build() {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8(kProgramCaption));
    setFont(BaseFont());
    // The design's 558 pixels, and a band below its buttons for the exam's
    // name and the comparison.
    setFixedSize(ClientSizeForOuter(453, 650));
    move(50, 50);

    // Created first, so that it lies beneath the controls it encloses.
    auto* frame = new QLabel(this);
    frame->setObjectName(QStringLiteral("标签1"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setGeometry(45, 50, 360, 416);

    auto* title = new QLabel(QStringLiteral("成绩处理系统"), this);
    title->setObjectName(QStringLiteral("标签3"));
    title->setFont(LishuFont(24, true));
    SetTextColour(title, kTitleBlue);
    Place(title, 120, 8, 192, 32);

    AddLabel(this, "透明标签4",
             QStringLiteral("第一步：先设置好所有数据，再生成excel表，并输入学生成绩"), 60, 60, 332,
             24, kTeal);

    auto addButton = [this](const char* name, const QString& caption, int x, int y, int w, int h,
                            void (MainWindow::*command)()) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromUtf8(name));
        Place(button, x, y, w, h);
        connect(button, &QPushButton::clicked, this, command);
        return button;
    };
    addButton("设置", QStringLiteral("设置"), 102, 88, 72, 30, &MainWindow::OpenSettingsWindow);
    addButton("按钮4", QStringLiteral("生成EXCEL"), 256, 86, 72, 30,
              &MainWindow::GenerateScoreSheet);

    auto* subjects = AddGroup(this, "分组框2", QStringLiteral("处理的学科"), 54, 126, 336, 47);
    subjectList_ = AddLabel(subjects, "透明标签3", QString(), 11, 16, 295, 24, kRed);

    auto* classes = AddGroup(this, "分组框3", QStringLiteral("处理的班级数"), 54, 191, 336, 48);
    classCount_ =
        AddLabel(classes, "透明标签5", QStringLiteral("一共7个班"), 128, 12, 88, 24, kRed);

    auto* cutOffs = AddGroup(this, "分组框4", QStringLiteral("成绩项目"), 54, 259, 336, 50);
    topN_ =
        AddLabel(cutOffs, "透明标签1", QStringLiteral("前70名  前140名"), 104, 16, 136, 24, kRed);

    auto* fullMarks = AddGroup(this, "分组框5", QStringLiteral("各科满分"), 54, 323, 336, 64);
    for (const FullMarkLabel& l : kFullMarkLabels) {
        fullMarkLabels_[l.subject] = AddLabel(fullMarks, l.subject, QString::fromUtf8(l.subject),
                                              l.x, l.y, 48, 16, Qt::black);
    }

    auto* second =
        AddGroup(this, "分组框6", QStringLiteral("第二步：把输入好学生成绩文件导入，并处理"), 52,
                 402, 337, 56);
    scoreFile_ =
        AddLabel(second, "透明标签7", QStringLiteral("显示要处理的数据"), 16, 24, 280, 16, kRed);
    // Sits on the group's top edge, after its caption: made after the group so it lies above it.
    addButton("按钮3", QStringLiteral("导入成绩"), 314, 392, 64, 30,
              &MainWindow::ImportScoreWorkbook);

    addButton("按钮2", QStringLiteral("数据处理"), 76, 482, 72, 30, &MainWindow::ProcessScores);
    addButton("按钮1", QStringLiteral("打开查看"), 188, 482, 72, 30,
              &MainWindow::ViewSummaryWorkbook);
    // In the room right of "打开查看", so no designed control moves.
    addButton("成绩分析", QStringLiteral("成绩分析"), 300, 482, 72, 30,
              &MainWindow::ViewAnalysisWorkbook);
    // One line in the free band between the second step's frame and the buttons.
    summaryTime_ = AddLabel(this, "汇总时间", QString(), 76, 465, 300, 16, kTeal);
    summaryTime_->hide();

    auto* exam = AddGroup(this, "考试", QStringLiteral("考试"), 52, 522, 337, 76);
    AddLabel(exam, "考试名称标签", QStringLiteral("考试名称"), 12, 20, 56, 20, kTeal);
    examName_ = new QLineEdit(exam);
    examName_->setObjectName(QStringLiteral("考试名称"));
    examName_->setPlaceholderText(QStringLiteral("导入成绩后填写"));
    examName_->setMaxLength(static_cast<int>(kMaxExamNameChars) + 20);
    examName_->setEnabled(false);
    Place(examName_, 72, 18, 180, 24);
    connect(examName_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.ExamName = Std(text); });
    connect(examName_, &QLineEdit::editingFinished, this, &MainWindow::FillCompareChoices);
    AddLabel(exam, "对比考试标签", QStringLiteral("对比考试"), 12, 48, 56, 20, kTeal);
    compareWith_ = new QComboBox(exam);
    compareWith_->setObjectName(QStringLiteral("对比考试"));
    Place(compareWith_, 72, 46, 180, 24);
    auto* exams = new QPushButton(QStringLiteral("历次考试"), exam);
    exams->setObjectName(QStringLiteral("历次考试"));
    Place(exams, 260, 30, 68, 30);
    connect(exams, &QPushButton::clicked, this, &MainWindow::OpenExamsWindow);

    askClash = [this](const StoredExam& stored) {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramCaption),
                        Q("成绩档案中已有考试" + DescribeStoredExam(stored) +
                          "，它来自另一个成绩文件或另一套设置。\n\n"
                          "覆盖：用这次的成绩替换它（保留原来的处理时间）\n"
                          "改名：给这次考试另起一个名称\n"
                          "取消：不处理"),
                        QMessageBox::NoButton, this);
        QPushButton* replace = box.addButton(QStringLiteral("覆盖"), QMessageBox::AcceptRole);
        QPushButton* rename = box.addButton(QStringLiteral("改名"), QMessageBox::ActionRole);
        QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == replace) return ClashAnswer::Replace;
        if (box.clickedButton() == rename) return ClashAnswer::Rename;
        return ClashAnswer::Cancel;
    };
    RefitChildren(this);

    setAcceptDrops(true);
    EnterClicksFocusedButton(this);
}

// One local file, and no run going on: anything else is not taken.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!running_ && urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (running_ || urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    // The import may show a message; that waits until the drag has ended.
    const std::string path = Std(urls.front().toLocalFile());
    QMetaObject::invokeMethod(
        this, [this, path] { ImportDroppedFile(path); }, Qt::QueuedConnection);
}

void MainWindow::ImportDroppedFile(const std::string& path) {
    xls::Workbook book;
    if (!running_ && ImportScoreFile(state_, path, *this, ports_.messages, &book)) {
        OnImported();
        ReportImport(book);
    }
}

// After an accepted import: what in the file a clerk should look at.
void MainWindow::ReportImport(const xls::Workbook& book) {
    if (auto report = MakeImportReport(state_, book)) ShowImportReport(*report, ports_.messages);
}

QDateTime MainWindow::SummaryWrittenAt() const {
    const QFileInfo file(Q(SummaryWorkbookPath(state_.AppDir).string()));
    return file.isFile() ? file.lastModified() : QDateTime();
}

void MainWindow::ShowSummaryTime(const QDateTime& time) {
    shownSummaryTime_ = time;
    summaryTime_->setVisible(time.isValid());
    summaryTime_->setText(QStringLiteral("汇总表更新于 ") +
                          time.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    Refit(summaryTime_);
}

void MainWindow::Start(const std::string& appDir) {
    OnMainWindowCreated(state_, appDir, *this);
}

void MainWindow::SetFullMarkLabel(const std::string& subject, const std::string& text) {
    const auto label = fullMarkLabels_.find(subject);
    if (label != fullMarkLabels_.end()) SetLabelText(label->second, text);
}
void MainWindow::SetSubjectListLabel(const std::string& text) {
    SetLabelText(subjectList_, text);
}
void MainWindow::SetClassCountLabel(const std::string& text) {
    SetLabelText(classCount_, text);
}
void MainWindow::SetTopNLabel(const std::string& text) {
    SetLabelText(topN_, text);
}
void MainWindow::SetScoreFileLabel(const std::string& text) {
    // A long path is shortened in the middle to the room its group leaves; the
    // tooltip holds it whole.
    const QString path = Q(text);
    const int room = scoreFile_->parentWidget()->width() - scoreFile_->x() - 8;
    scoreFile_->setText(scoreFile_->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    scoreFile_->setToolTip(path);
    Refit(scoreFile_);
}

void MainWindow::OpenSettingsWindow() {
    // Modal: the main window takes no input until it is closed or applied.
    SettingsWindow window(state_, *this, ports_.messages, this);
    window.exec();
    // An apply builds the summary anew, without results.
    if (shownSummaryTime_.isValid() && SummaryWrittenAt() != shownSummaryTime_)
        ShowSummaryTime(QDateTime());
}

void MainWindow::GenerateScoreSheet() {
    GenerateScoreWorkbook(state_, ports_.launcher, ports_.messages);
}

void MainWindow::ImportScoreWorkbook() {
    xls::Workbook book;
    if (ImportScores(state_, ports_.files, *this, ports_.messages, &book)) {
        OnImported();
        ReportImport(book);
    }
}

void MainWindow::OnImported() {
    state_.ExamName.clear();  // a new file: its own name
    examName_->setEnabled(true);
    examName_->setText(Q(CurrentExamName(state_)));
    FillCompareChoices();
}

void MainWindow::FillCompareChoices() {
    compareWith_->clear();
    auto archive = ExamArchive::Open(ArchivePath(state_.AppDir), ExamArchive::Access::Read);
    auto exams = archive ? archive->List() : Result<std::vector<StoredExam>>(archive.error());
    std::string earlier;
    if (archive && !state_.ScoreFilePath.empty()) {
        const std::string name(TrimBlanks(CurrentExamName(state_)));
        auto stored = archive->Find(name);
        const std::string time = stored && *stored ? (*stored)->time : ArchiveTimeNow();
        if (auto e = archive->EarlierExam(name, time); e && *e) earlier = **e;
    }
    if (exams) {
        const std::string self(TrimBlanks(CurrentExamName(state_)));
        for (const StoredExam& e : *exams) {
            if (e.name == self) continue;
            compareWith_->addItem(Q(e.name), Q(e.name));
            compareWith_->setItemData(compareWith_->count() - 1, Q(e.time + " 处理"),
                                      Qt::ToolTipRole);
        }
    }
    compareWith_->addItem(QStringLiteral("不对比"));
    const int chosen = compareWith_->findData(Q(earlier));
    compareWith_->setCurrentIndex(earlier.empty() || chosen < 0 ? compareWith_->count() - 1
                                                                : chosen);
}

std::optional<RunOptions> MainWindow::AskRunOptions() {
    RunOptions options;
    const QString chosen = compareWith_->currentData().toString();
    options.compare = chosen.isEmpty() ? CompareWith::None : CompareWith::Named;
    options.compareName = Std(chosen);
    if (state_.ScoreFilePath.empty()) return options;  // the run says what is missing
    // A field emptied by the user is a name left out, not the file's name.
    if (auto typed = CheckExamName(Std(examName_->text())); !typed) {
        ports_.messages.ShowMessage(typed.error().message, MessageIcon::Warning);
        examName_->setFocus();
        return std::nullopt;
    }
    // A bad name or an unreadable file: the run says so before writing anything.
    auto exam = ExamHeader(state_);
    if (!exam) return options;
    auto archive = ExamArchive::Open(ArchivePath(state_.AppDir), ExamArchive::Access::Read);
    if (!archive) return options;  // the run reports it once the summary is saved
    auto clash = archive->Clash(*exam);
    if (!clash || !*clash) return options;
    switch (askClash(**clash)) {
        case ClashAnswer::Replace:
            options.replace = true;
            return options;
        case ClashAnswer::Rename:
            examName_->setFocus();
            examName_->selectAll();
            return std::nullopt;
        case ClashAnswer::Cancel:
            return std::nullopt;
    }
    return std::nullopt;
}

void MainWindow::OpenExamsWindow() {
    ExamsWindow window(state_.AppDir, ports_.messages, this);
    window.exec();
    FillCompareChoices();
}

// The run works in a worker thread on a copy of the state, so the wait window
// keeps being painted; its messages and the wait window are shown on this
// thread, which meanwhile takes no input. The state is handed back afterwards.
void MainWindow::ProcessScores() {
    if (running_) return;
    const std::optional<RunOptions> options = AskRunOptions();
    if (!options) return;
    running_ = true;
    AppState state = state_;
    GuiThreadPorts gui(ports_.messages, ports_.wait);
    bool done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const RunEnd end = ProcessingRun(state, gui, gui, *options);
        done = end == RunEnd::Finished || end == RunEnd::ArchiveNotUpdated;
    }));
    // Events until the worker has ended, even when the application is asked to
    // quit meanwhile (an event loop would return then, and the worker's next
    // message would wait for this thread for ever). Its end wakes the loop.
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    while (!worker->isFinished())
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker->wait();
    state_ = std::move(state);
    running_ = false;
    if (done) ShowSummaryTime(SummaryWrittenAt());
    FillCompareChoices();
}

void MainWindow::ViewSummaryWorkbook() {
    ViewSummary(state_, ports_.launcher, ports_.messages);
}

void MainWindow::ViewAnalysisWorkbook() {
    ViewAnalysis(state_, ports_.launcher, ports_.messages);
}

}  // namespace cj::gui
