// The desktop windows driven offscreen: every button of the main window with
// stand-ins for the file dialog, the message boxes and the spreadsheet
// application; the settings window's clicks, boxes and apply; the wait window
// around a processing run in its worker thread; dropped files; the keyboard;
// and the look (no clipped text, fonts, colours).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/gui/exams_window.h"
#include "app/gui/look.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_ports.h"
#include "app/gui/settings_window.h"
#include "archive/archive.h"
#include "settings/settings_file.h"

using cj::gui::MainWindow;
using cj::gui::Q;
using cj::gui::SettingsWindow;
using cj::gui::Std;

namespace {

namespace fs = std::filesystem;

// Stand-ins for everything the commands show or start. What happened is kept
// as one list of events, in order; a call that does not come on the GUI thread
// is marked.
class StandIns : public cj::MessagePort,
                 public cj::FileDialogPort,
                 public cj::WaitWindowPort,
                 public cj::SpreadsheetLauncher {
  public:
    void ShowMessage(const std::string& text, cj::MessageIcon icon) override {
        record((icon == cj::MessageIcon::Warning ? "warning: " : "message: ") + text);
    }
    void ShowDetailedMessage(const std::string& text, const std::string& details) override {
        record("report: " + text);
        lastDetails = details;
    }
    std::string lastDetails;
    std::optional<std::string> ChooseScoreWorkbook() override {
        record("choose file");
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The real wait window, checked for being on screen when the run goes on.
    // With probeEventLoop, an event is queued on the GUI thread that is recorded
    // when that thread's event loop handles it.
    void Show() override {
        realWait.Show();
        const cj::gui::WaitWindow* window = realWait.window();
        const bool onScreen = window && window->isVisible() && window->windowHandle() &&
                              window->windowHandle()->isExposed() && !window->parentWidget() &&
                              !window->isModal();
        record(onScreen ? "wait shown" : "wait NOT on screen");
        if (probeEventLoop) QTimer::singleShot(0, [this] { record("event loop ran"); });
    }
    void Close() override {
        realWait.Close();
        record("wait closed");
    }
    bool Available() override { return spreadsheetInstalled; }
    cj::Status Open(const fs::path& file, bool asNewDocument) override {
        record((asNewDocument ? "open new: " : "open: ") + file.filename().string());
        return {};
    }

    std::vector<std::string> events;
    std::deque<std::optional<std::string>> answers;  // the file dialog's answers
    bool spreadsheetInstalled = true;
    bool probeEventLoop = false;
    cj::gui::QtWaitWindowPort realWait;

  private:
    void record(const std::string& event) {
        const bool guiThread = QThread::currentThread() == qApp->thread();
        events.push_back(guiThread ? event : event + " (off the GUI thread)");
    }
};

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

template <class T>
T* Child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromUtf8(name));
}

QString LabelText(QWidget* window, const char* name) {
    return Child<QLabel>(window, name)->text();
}

// What the user types into the settings window before a click on "应用".
struct Entries {
    std::vector<std::string> tick;                 // subjects to click into the ticked state
    std::map<std::string, std::string> fullMarks;  // subject -> text typed into its box
    QString classCount, topN1, topN2;
};

void Retype(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

const char* const kFullMarkBox[][2] = {
    {"语文", "编辑框3"}, {"数学", "编辑框4"},  {"英语", "编辑框5"},
    {"思品", "编辑框6"}, {"历史", "编辑框7"},  {"化学", "编辑框8"},
    {"地理", "编辑框9"}, {"生物", "编辑框10"}, {"物理", "编辑框11"}};

QLineEdit* FullMarkBox(SettingsWindow& window, const std::string& subject) {
    for (const auto& row : kFullMarkBox) {
        if (subject == row[0]) return Child<QLineEdit>(&window, row[1]);
    }
    return nullptr;
}

void Type(SettingsWindow& window, const Entries& entries) {
    for (const std::string& subject : entries.tick) {
        auto* box = Child<QCheckBox>(&window, subject.c_str());
        if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
    }
    for (const auto& [subject, text] : entries.fullMarks)
        Retype(FullMarkBox(window, subject), Q(text));
    Retype(Child<QComboBox>(&window, "组合框1")->lineEdit(), entries.classCount);
    Retype(Child<QLineEdit>(&window, "编辑框2"), entries.topN1);
    Retype(Child<QLineEdit>(&window, "编辑框1"), entries.topN2);
}

// Clicks "设置" and runs `act` on the modal settings window once it is up. The
// window is closed afterwards if `act` left it open, so the click returns.
void WithSettingsWindow(MainWindow& main, const std::function<void(SettingsWindow&)>& act) {
    bool ran = false;
    std::function<void()> poll;
    poll = [&] {
        auto* window = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget());
        if (!window) {
            QTimer::singleShot(10, poll);
            return;
        }
        ran = true;
        act(*window);
        if (window->isVisible()) window->reject();
    };
    QTimer::singleShot(0, poll);
    QTest::mouseClick(Child<QPushButton>(&main, "设置"), Qt::LeftButton);
    QVERIFY(ran);
}

void ApplyThroughWindow(MainWindow& main, const Entries& entries) {
    WithSettingsWindow(main, [&](SettingsWindow& window) {
        Type(window, entries);
        QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    });
}

// Three subjects and three classes: what the score fixture basic.xls holds.
const Entries kThreeSubjects{{"语文", "数学", "英语"},
                             {{"语文", "120"}, {"数学", "120"}, {"英语", "100"}, {"物理", "60"}},
                             "3",
                             "5",
                             "10"};

// Texts whose whole extent must be visible: a label, a button, a check box, an
// edit box or a group box caption that needs more room than it has, or whose
// text sticks out of its parent, is clipped.
QStringList ClippedTexts(QWidget* window) {
    QStringList clipped;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        QString text;
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            needed = label->sizeHint();
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            text = check->text();
            needed = check->sizeHint();
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            text = button->text();
            needed = QSize(button->fontMetrics().horizontalAdvance(text) + 8,
                           button->fontMetrics().height());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
            needed = QSize(group->fontMetrics().horizontalAdvance(text) + 8, 0);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = edit->text();
            needed = QSize(edit->fontMetrics().horizontalAdvance(text) + 8,
                           edit->fontMetrics().height());
        }
        if (text.isEmpty()) continue;
        const bool fits = widget->width() >= needed.width() && widget->height() >= needed.height();
        const QWidget* parent = widget->parentWidget();
        // The text itself, not the whole control, must lie within the parent:
        // the design lets some controls reach past a group's edge.
        const QRect textArea(widget->x(), widget->y() + (widget->height() - needed.height()) / 2,
                             needed.width(), needed.height());
        const bool inside = !parent || parent->rect().contains(textArea);
        if (!fits || !inside) clipped << widget->objectName() + QStringLiteral(": ") + text;
    }
    return clipped;
}

}  // namespace

class GuiTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<cj::AppState> state_;
    std::unique_ptr<StandIns> ports_;
    std::unique_ptr<MainWindow> main_;

    std::string appDir() const { return Std(dir_->path()); }
    fs::path settingsFile() const { return cj::SettingsFilePath(appDir()); }
    fs::path summary() const { return cj::SummaryWorkbookPath(appDir()); }
    std::string setting(const char* key) const { return cj::ReadSetting(appDir(), key); }

    void writeSettings(const std::vector<std::pair<const char*, const char*>>& pairs) {
        for (const auto& [key, value] : pairs) QVERIFY(cj::WriteSetting(appDir(), key, value).ok());
    }

    // A new start of the program over the temporary folder.
    void start() {
        main_.reset();
        state_ = std::make_unique<cj::AppState>();
        main_ = std::make_unique<MainWindow>(
            *state_, cj::gui::MainWindowPorts{*ports_, *ports_, *ports_, *ports_});
        main_->show();
        main_->Start(appDir());
        ports_->realWait.SetAnchor(main_.get());
    }

    void click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(main_.get(), button), Qt::LeftButton);
    }

  private slots:
    void initTestCase() { cj::gui::ApplyLook(*qApp); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        ports_ = std::make_unique<StandIns>();
    }

    void cleanup() {
        main_.reset();
        state_.reset();
        ports_.reset();
        dir_.reset();
    }

    void firstStartShowsEmptySettings() {
        start();
        QCOMPARE(main_->windowTitle(), QStringLiteral("青禾软件"));
        QCOMPARE(LabelText(main_.get(), "透明标签5"), QStringLiteral("未设置"));
        QCOMPARE(LabelText(main_.get(), "透明标签1"), QStringLiteral("未设置"));
        QCOMPARE(LabelText(main_.get(), "透明标签3"), QString());
        QCOMPARE(LabelText(main_.get(), "透明标签7"), QStringLiteral("显示要处理的数据"));
        for (const char* subject :
             {"语文", "数学", "英语", "物理", "化学", "生物", "地理", "思品", "历史"})
            QCOMPARE(LabelText(main_.get(), subject), QString::fromUtf8(subject));
        QVERIFY(ports_->events.empty());
        QVERIFY(!fs::exists(settingsFile()));
    }

    // "应用" stores everything, refreshes the main window, builds the summary
    // workbook and closes the settings window.
    void applySetsLabelsAndBuildsSummary() {
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);

        QCOMPARE(LabelText(main_.get(), "透明标签3"), QStringLiteral("语文  数学  英语  "));
        QCOMPARE(LabelText(main_.get(), "透明标签5"), QStringLiteral("一共3个班"));
        QCOMPARE(LabelText(main_.get(), "透明标签1"), QStringLiteral("前5名     前10名"));
        QCOMPARE(LabelText(main_.get(), "语文"), QStringLiteral("语文120"));
        QCOMPARE(LabelText(main_.get(), "物理"), QStringLiteral("物理60"));
        QCOMPARE(LabelText(main_.get(), "化学"), QStringLiteral("化学"));
        // The unticked 物理 is stored and shown but not counted.
        QCOMPARE(setting("总分满分"), std::string("340"));
        QCOMPARE(setting("物理满分"), std::string("60"));
        QCOMPARE(setting("班级数"), std::string("3"));
        QCOMPARE(state_->TopN2Label, std::string("前10名"));
        QVERIFY(fs::is_regular_file(summary()));
        QVERIFY(main_->findChildren<SettingsWindow*>().isEmpty());
        QVERIFY(ports_->events.empty());
    }

    void twoAppliesBuildTwice() {
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);
        QVERIFY(fs::remove(summary()));
        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
        });
        QVERIFY(fs::is_regular_file(summary()));
    }

    // Loading ticks and clears boxes from sys.ini without storing anything; closing
    // the window without "应用" keeps the file and the state as they were.
    void openingAndClosingChangesNothing() {
        writeSettings({{"语文", "是"},
                       {"数学", "否"},
                       {"英语", "是的"},
                       {"语文满分", "120"},
                       {"班级数", "7"},
                       {"成绩项目1", "70"},
                       {"成绩项目2", "140"}});
        start();
        const std::string before = ReadBytes(settingsFile());
        const auto subjectsBefore = state_->SelectedSubjects;

        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            QVERIFY(Child<QCheckBox>(&window, "语文")->isChecked());
            QVERIFY(!Child<QCheckBox>(&window, "数学")->isChecked());
            QVERIFY(!Child<QCheckBox>(&window, "英语")->isChecked());  // neither 是 nor 否
            QCOMPARE(Child<QLineEdit>(&window, "编辑框3")->text(), QStringLiteral("120"));
            QCOMPARE(Child<QComboBox>(&window, "组合框1")->currentText(), QStringLiteral("7"));
            QCOMPARE(Child<QLineEdit>(&window, "编辑框2")->text(), QStringLiteral("70"));
            QCOMPARE(Child<QLineEdit>(&window, "编辑框1")->text(), QStringLiteral("140"));
            Retype(Child<QLineEdit>(&window, "编辑框3"), QStringLiteral("99"));
        });

        QCOMPARE(ReadBytes(settingsFile()), before);
        QCOMPARE(state_->SelectedSubjects, subjectsBefore);
        QCOMPARE(LabelText(main_.get(), "语文"), QStringLiteral("语文120"));
        QVERIFY(!fs::exists(summary()));
        QVERIFY(ports_->events.empty());
    }

    // A click stores the choice at once; clearing and ticking again moves the
    // subject to the end, which the next apply shows.
    void clearAndTickMovesSubjectToEnd() {
        writeSettings({{"语文", "是"}, {"数学", "是"}, {"英语", "是"}, {"语文满分", "120"},
                       {"数学满分", "120"}, {"英语满分", "100"}, {"班级数", "3"},
                       {"成绩项目1", "70"}, {"成绩项目2", "140"}});
        start();
        WithSettingsWindow(*main_, [this](SettingsWindow& window) {
            auto* chinese = Child<QCheckBox>(&window, "语文");
            QTest::mouseClick(chinese, Qt::LeftButton);
            QCOMPARE(setting("语文"), std::string("否"));
            QTest::mouseClick(chinese, Qt::LeftButton);
            QCOMPARE(setting("语文"), std::string("是"));
            QCOMPARE(state_->SelectedSubjects, (std::vector<std::string>{"数学", "英语", "语文"}));
            // Not shown before the apply.
            QCOMPARE(LabelText(main_.get(), "透明标签3"), QStringLiteral("语文  数学  英语  "));
            QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
        });
        QCOMPARE(LabelText(main_.get(), "透明标签3"), QStringLiteral("数学  英语  语文  "));
    }

    void totalBoxDoesNothing() {
        writeSettings({{"数学", "是"}});
        start();
        const std::string before = ReadBytes(settingsFile());
        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            auto* total = Child<QCheckBox>(&window, "生物2");
            QCOMPARE(total->text(), QStringLiteral("总分"));
            QVERIFY(!total->isChecked());
            QTest::mouseClick(total, Qt::LeftButton);
            QVERIFY(total->isChecked());
            QTest::mouseClick(total, Qt::LeftButton);
        });
        QCOMPARE(ReadBytes(settingsFile()), before);
        QCOMPARE(state_->SelectedSubjects, std::vector<std::string>{"数学"});
    }

    // Without sys.ini every box starts cleared; the edit boxes take digits only.
    void boxesStartClearedAndTakeWholeNumbers() {
        start();
        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            for (QCheckBox* box : window.findChildren<QCheckBox*>())
                QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));

            QList<QLineEdit*> edits = window.findChildren<QLineEdit*>();
            QCOMPARE(edits.size(), 13);  // twelve boxes and the class count's own
            for (QLineEdit* edit : edits) {
                Retype(edit, QStringLiteral("1a2.5- 0"));
                // A full-width digit from an input method is not a digit here.
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("３"),
                                    Qt::NoModifier);
                QCOMPARE(edit->text(), QStringLiteral("1250"));
            }
        });
    }

    // A refused apply keeps the window open with the boxes as typed and changes
    // nothing; once the boxes are mended, "应用" stores them and closes it.
    void refusedApplyKeepsTheWindowOpen() {
        writeSettings({{"语文", "是"}, {"班级数", "3"}});
        start();
        Entries entries = kThreeSubjects;
        entries.classCount = QStringLiteral("300");
        WithSettingsWindow(*main_, [&](SettingsWindow& window) {
            Type(window, entries);
            const std::string afterClicks = ReadBytes(settingsFile());
            QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
            QVERIFY(window.isVisible());
            QCOMPARE(ReadBytes(settingsFile()), afterClicks);
            QCOMPARE(LabelText(main_.get(), "语文"), QStringLiteral("语文"));
            QCOMPARE(LabelText(main_.get(), "透明标签5"), QStringLiteral("一共3个班"));
            QVERIFY(!fs::exists(summary()));
            QCOMPARE(ports_->events.size(), size_t{1});
            QVERIFY(ports_->events[0].starts_with("warning: 班级数“300”无效"));
            QCOMPARE(Child<QComboBox>(&window, "组合框1")->currentText(), QStringLiteral("300"));
            QCOMPARE(FullMarkBox(window, "英语")->text(), QStringLiteral("100"));
            QCOMPARE(Child<QLineEdit>(&window, "编辑框1")->text(), QStringLiteral("10"));
            QVERIFY(Child<QCheckBox>(&window, "数学")->isChecked());

            Retype(Child<QComboBox>(&window, "组合框1")->lineEdit(), QStringLiteral("3"));
            QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
            QVERIFY(!window.isVisible());
        });
        QCOMPARE(setting("英语满分"), std::string("100"));
        QCOMPARE(LabelText(main_.get(), "透明标签1"), QStringLiteral("前5名     前10名"));
        QVERIFY(fs::is_regular_file(summary()));
    }

    // sys.ini and 汇总成绩.xls cannot be written (folders stand in their place):
    // a click and the apply each end with a warning, and the window stays open.
    void failedWritesShowWarnings() {
        start();
        QVERIFY(fs::create_directory(settingsFile()));
        QVERIFY(fs::create_directory(summary()));
        WithSettingsWindow(*main_, [this](SettingsWindow& window) {
            QTest::mouseClick(Child<QCheckBox>(&window, "语文"), Qt::LeftButton);
            QCOMPARE(ports_->events.size(), size_t{1});
            QVERIFY(ports_->events[0].starts_with("warning: "));
            QTest::mouseClick(Child<QPushButton>(&window, "按钮1"), Qt::LeftButton);
            QVERIFY(window.isVisible());
        });
        QVERIFY(ports_->events.size() >= 2);
        for (const std::string& event : ports_->events) QVERIFY(event.starts_with("warning: "));
        QVERIFY(fs::is_directory(summary()));
    }

    void importAcceptsGoodAndRefusesBadWorkbook() {
        writeSettings({{"语文", "是"}, {"数学", "是"}, {"英语", "是"}});
        start();
        const std::string good = CJ_FIXTURES "/stats/basic.xls";
        ports_->answers = {good, std::string(CJ_FIXTURES "/stats/no_chinese.xls")};

        auto* label = Child<QLabel>(main_.get(), "透明标签7");
        click("按钮3");
        QCOMPARE(label->toolTip(), Q(good));
        QCOMPARE(state_->ScoreFilePath, good);
        // The import report, one box: its summary and first places, every place as details.
        QCOMPARE(ports_->events.size(), size_t{2});
        QCOMPARE(ports_->events[0], std::string("choose file"));
        QVERIFY(ports_->events[1].starts_with("report: 成绩已导入，但有 "));
        QVERIFY(ports_->lastDetails.find("C39“4”、C40“4”、C41“4”") != std::string::npos);
        const QString shown = label->text();

        click("按钮3");
        QCOMPARE(ports_->events.size(), size_t{2 + 2});
        QVERIFY(ports_->events[3].starts_with("warning: "));
        QCOMPARE(label->text(), shown);
        QCOMPARE(state_->ScoreFilePath, good);
    }

    // The run shows the wait window on screen, closes it before the completion
    // message, and fills the summary workbook. The run works in a worker thread:
    // the GUI thread's event loop goes on meanwhile, and every window is shown
    // from the GUI thread. Afterwards the main window tells when the summary
    // was written, until an apply builds it anew.
    void processingRunShowsAndClosesWaitWindow() {
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);
        const std::string empty = ReadBytes(summary());
        auto* written = Child<QLabel>(main_.get(), "汇总时间");
        QVERIFY(written->isHidden());
        ports_->answers = {std::string(CJ_FIXTURES "/stats/basic.xls")};
        click("按钮3");
        ports_->events.clear();
        ports_->probeEventLoop = true;

        click("按钮2");
        QCOMPARE(ports_->events,
                 (std::vector<std::string>{"wait shown", "event loop ran", "wait closed",
                                           "warning: 数据处理完毕，请查看！！！！"}));
        QVERIFY(ports_->realWait.window() == nullptr);
        QVERIFY(ReadBytes(summary()) != empty);
        QCOMPARE(state_->SelectedSubjects, (std::vector<std::string>{"语文", "数学", "英语"}));
        QCOMPARE(state_->ScoreFilePath, std::string(CJ_FIXTURES "/stats/basic.xls"));

        const QDateTime time = QFileInfo(Q(summary().string())).lastModified();
        QVERIFY(!written->isHidden());
        QCOMPARE(written->text(), QStringLiteral("汇总表更新于 ") +
                                      time.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // In free room: it covers no other control.
        for (QWidget* other : main_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != written && other->objectName() != QStringLiteral("标签1"))
                QVERIFY2(!other->geometry().intersects(written->geometry()),
                         qPrintable(other->objectName()));
        }
        QVERIFY(main_->rect().contains(written->geometry()));

        // Closing the settings window without "应用" keeps it; an apply hides it.
        WithSettingsWindow(*main_, [](SettingsWindow&) {});
        QVERIFY(!written->isHidden());
        ApplyThroughWindow(*main_, kThreeSubjects);
        QVERIFY(written->isHidden());
    }

    // After an import the exam's name is the file's and can be typed over; the
    // drop-down offers the stored exams but this one, the earlier one chosen; a
    // name that is another stored exam's asks 覆盖 / 改名 / 取消 first.
    void examNameComparisonAndClashQuestion() {
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);
        auto* name = Child<QLineEdit>(main_.get(), "考试名称");
        auto* compare = Child<QComboBox>(main_.get(), "对比考试");
        QVERIFY(!name->isEnabled());
        ports_->answers = {std::string(CJ_FIXTURES "/stats/basic.xls")};
        click("按钮3");
        QVERIFY(name->isEnabled());
        QCOMPARE(name->text(), QStringLiteral("basic"));
        click("按钮2");
        QCOMPARE(compare->count(), 1);
        QCOMPARE(compare->currentText(), QStringLiteral("不对比"));

        // An emptied name is refused before anything is written.
        name->clear();
        ports_->events.clear();
        click("按钮2");
        QCOMPARE(ports_->events.size(), size_t{1});
        QVERIFY(ports_->events[0].find("考试名称不能为空") != std::string::npos);

        // Chinese is typed through an input method.
        name->setFocus();
        name->selectAll();
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("期末"));
        QApplication::sendEvent(name, &typed);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(state_->ExamName, std::string("期末"));
        QCOMPARE(compare->currentText(), QStringLiteral("basic"));
        click("按钮2");
        auto archive =
            cj::ExamArchive::Open(cj::ArchivePath(appDir()), cj::ExamArchive::Access::Read);
        QVERIFY(archive.ok());
        QCOMPARE(archive->List()->size(), size_t{2});

        // Other settings under the same name: asked, and 取消 writes nothing.
        ApplyThroughWindow(*main_, {{}, {{"语文", "150"}}, "3", "5", "10"});
        const std::string summaryBefore = ReadBytes(summary());
        std::vector<std::string> asked;
        cj::gui::ClashAnswer answer = cj::gui::ClashAnswer::Cancel;
        main_->askClash = [&](const cj::StoredExam& stored) {
            asked.push_back(stored.name);
            return answer;
        };
        ports_->events.clear();
        click("按钮2");
        QCOMPARE(asked, std::vector<std::string>{"期末"});
        QVERIFY(ports_->events.empty());
        QVERIFY(ReadBytes(summary()) == summaryBefore);
        answer = cj::gui::ClashAnswer::Rename;
        click("按钮2");
        QVERIFY(ports_->events.empty());
        answer = cj::gui::ClashAnswer::Replace;
        click("按钮2");
        QCOMPARE(ports_->events.back(), std::string("warning: 数据处理完毕，请查看！！！！"));
        QCOMPARE(archive->Load("期末")->subjects[0].fullMark, 150.0);
        QCOMPARE(archive->List()->size(), size_t{2});
    }

    // 历次考试: the list newest first; rename, and delete after the question.
    void examsWindowRenamesAndDeletes() {
        start();
        auto archive =
            cj::ExamArchive::Open(cj::ArchivePath(appDir()), cj::ExamArchive::Access::Write);
        QVERIFY(archive.ok());
        for (const char* exam : {"月考", "期中"}) {
            cj::ExamRecord e;
            e.name = exam;
            e.subjects = {{"语文", 120}};
            e.students = {{2, "1", "张三", 1, {90}, 90}};
            QVERIFY(archive->Store(e, false).ok());
        }
        cj::gui::ExamsWindow window(appDir(), *ports_, main_.get());
        auto* table = Child<QTableWidget>(&window, "考试列表");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("期中"));
        window.askNewName = [](const std::string&) {
            return std::optional<std::string>("初二期中");
        };
        QTest::mouseClick(Child<QPushButton>(&window, "改名"), Qt::LeftButton);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("初二期中"));

        std::string question;
        bool yes = false;
        window.askDelete = [&](const std::string& q) {
            question = q;
            return yes;
        };
        QTest::mouseClick(Child<QPushButton>(&window, "删除"), Qt::LeftButton);
        QVERIFY(question.find("初二期中") != std::string::npos);
        QCOMPARE(table->rowCount(), 2);
        yes = true;
        QTest::mouseClick(Child<QPushButton>(&window, "删除"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("月考"));
        QVERIFY(ports_->events.empty());
    }

    void processingWithoutImportShowsNoWaitWindow() {
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);
        click("按钮2");
        QCOMPARE(ports_->events,
                 std::vector<std::string>{"warning: 你没有打开任何数据，请打开数据后再处理！！！"});
        QVERIFY(Child<QLabel>(main_.get(), "汇总时间")->isHidden());
    }

    // Tab reaches every button of both windows, in the designed order on the
    // main window; Enter clicks the focused button and nothing else.
    void tabReachesEveryButtonAndEnterClicksIt() {
        writeSettings({{"成绩项目1", "70"}, {"成绩项目2", "140"}});  // the apply needs them
        start();
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        auto* first = Child<QPushButton>(main_.get(), "设置");
        first->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int i = 0; i < 8; ++i) {
            order << main_->focusWidget()->objectName();
            QTest::keyClick(main_->focusWidget(), Qt::Key_Tab);
        }
        // Then the band below the buttons (考试名称 waits for an import).
        QCOMPARE(order, (QStringList{QStringLiteral("设置"), QStringLiteral("按钮4"),
                                     QStringLiteral("按钮3"), QStringLiteral("按钮2"),
                                     QStringLiteral("按钮1"), QStringLiteral("成绩分析"),
                                     QStringLiteral("对比考试"), QStringLiteral("历次考试")}));
        QCOMPARE(main_->focusWidget(), first);

        auto* process = Child<QPushButton>(main_.get(), "按钮2");
        process->setFocus(Qt::TabFocusReason);
        QTest::keyClick(process, Qt::Key_Return);
        QTest::keyClick(process, Qt::Key_Enter, Qt::KeypadModifier);
        const std::string nothing = "warning: 你没有打开任何数据，请打开数据后再处理！！！";
        QCOMPARE(ports_->events, (std::vector<std::string>{nothing, nothing}));

        WithSettingsWindow(*main_, [this](SettingsWindow& window) {
            QApplication::setActiveWindow(&window);
            QVERIFY(window.focusWidget());  // once active, a control has the focus
            QSet<QWidget*> reached;
            for (int i = 0; i < 40; ++i) {
                reached << window.focusWidget();
                QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
            }
            for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
                QVERIFY2(reached.contains(button), qPrintable(button->objectName()));

            // Enter in a box applies nothing; Enter on "应用" applies.
            auto* classes = Child<QComboBox>(&window, "组合框1");
            classes->setFocus(Qt::TabFocusReason);
            Retype(classes->lineEdit(), QStringLiteral("5"));
            QTest::keyClick(classes->lineEdit(), Qt::Key_Return);
            QVERIFY(window.isVisible());
            QCOMPARE(setting("班级数"), std::string());
            auto* apply = Child<QPushButton>(&window, "按钮1");
            apply->setFocus(Qt::TabFocusReason);
            QTest::keyClick(apply, Qt::Key_Return);
            QVERIFY(!window.isVisible());
        });
        QCOMPARE(setting("班级数"), std::string("5"));
        QCOMPARE(LabelText(main_.get(), "透明标签5"), QStringLiteral("一共5个班"));
    }

    // Escape closes the settings window; nothing typed is stored or shown.
    void escapeClosesSettingsWithoutApplying() {
        writeSettings({{"语文", "是"}, {"语文满分", "120"}, {"班级数", "7"}});
        start();
        const std::string before = ReadBytes(settingsFile());
        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            auto* box = Child<QLineEdit>(&window, "编辑框3");
            Retype(box, QStringLiteral("99"));
            Retype(Child<QComboBox>(&window, "组合框1")->lineEdit(), QStringLiteral("3"));
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(!window.isVisible());
        });
        QCOMPARE(ReadBytes(settingsFile()), before);
        QCOMPARE(LabelText(main_.get(), "语文"), QStringLiteral("语文120"));
        QCOMPARE(LabelText(main_.get(), "透明标签5"), QStringLiteral("一共7个班"));
        QVERIFY(!fs::exists(summary()));
    }

    void generateAndViewUseTheSpreadsheetApplication() {
        writeSettings({{"语文", "是"}});
        start();
        ApplyThroughWindow(*main_, kThreeSubjects);
        click("按钮4");
        QCOMPARE(ports_->events.size(), size_t{2});
        QVERIFY(ports_->events[0].starts_with("open new: "));
        // Then where it was saved, in full.
        QVERIFY(ports_->events[1].find("成绩录入表已保存为“/") != std::string::npos);
        QVERIFY(ports_->events[1].find("/" + ports_->events[0].substr(10) + "”") !=
                std::string::npos);

        click("按钮1");
        QCOMPARE(ports_->events.back(), std::string("open: 汇总成绩.xls"));

        ports_->events.clear();
        ports_->spreadsheetInstalled = false;
        click("按钮4");
        click("按钮1");
        const std::string missing = "message: 你没有安装EXCEL程序，请安装后再查看";
        QCOMPARE(ports_->events, (std::vector<std::string>{missing, missing}));
    }

    // The real message box: the program's caption, the text, one OK button, and
    // the warning icon or none.
    void messageBoxShowsTextIconAndOk_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("expected");
        QTest::newRow("warning") << int(cj::MessageIcon::Warning) << int(QMessageBox::Warning);
        QTest::newRow("plain") << int(cj::MessageIcon::None) << int(QMessageBox::NoIcon);
    }
    // The import report: after "显示详细信息", Enter does not close the box.
    void detailsKeepTheBoxOpenOnEnter() {
        bool openAfterEnter = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_Return);
            openAfterEnter = box->isVisible();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        cj::gui::QtMessagePort().ShowDetailedMessage("成绩已导入，但有 1 处需要核对：",
                                                     "· 重复的考号，共 1 处：第 4 行与第 3 行“2”");
        QVERIFY(openAfterEnter);
    }

    void messageBoxShowsTextIconAndOk() {
        QFETCH(int, icon);
        QFETCH(int, expected);
        QString text, title;
        int shownIcon = -1;
        QStringList buttons;  // their texts: the box is gone when ShowMessage returns
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            title = box->windowTitle();
            shownIcon = box->icon();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        cj::gui::QtMessagePort().ShowMessage("数据处理完毕，请查看！！！！",
                                             static_cast<cj::MessageIcon>(icon));
        QCOMPARE(text, QStringLiteral("数据处理完毕，请查看！！！！"));
        QCOMPARE(title, QStringLiteral("青禾软件"));
        QCOMPARE(shownIcon, expected);
        QCOMPARE(buttons, QStringList{QStringLiteral("确定")});
    }

    // The real file dialog: the .xls filter; a choice gives its path, a cancel
    // none. It opens where the previous choice was, and once a file has been
    // imported, in that file's folder.
    void fileDialogOffersXlsFiles() {
        const QString chosen = dir_->filePath(QStringLiteral("初二成绩.xls"));
        QVERIFY(QFile(chosen).open(QIODevice::WriteOnly));
        QStringList filters;
        QString folder;
        auto answer = [&](bool accept) {
            QTimer::singleShot(0, [&, accept] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                filters = dialog->nameFilters();
                folder = dialog->directory().absolutePath();
                if (!accept) return dialog->reject();
                dialog->selectFile(chosen);
                static_cast<QDialog*>(dialog)->accept();  // as the Open button does
            });
        };
        cj::AppState state;
        cj::gui::QtFileDialogPort port(state);
        answer(true);
        QCOMPARE(port.ChooseScoreWorkbook(), std::optional<std::string>(Std(chosen)));
        QCOMPARE(filters,
                 QStringList{QStringLiteral("EXCEL文件 (*.xls *.xlsx *.xlsm *.ods *.csv)")});
        answer(false);
        QCOMPARE(port.ChooseScoreWorkbook(), std::nullopt);
        QCOMPARE(folder, dir_->path());

        state.ScoreFilePath = CJ_FIXTURES "/stats/basic.xls";
        answer(false);
        QCOMPARE(port.ChooseScoreWorkbook(), std::nullopt);
        QCOMPARE(folder, QStringLiteral(CJ_FIXTURES "/stats"));
    }

    // A file dropped onto the main window goes through the import's check: a
    // good one is taken and shown, a bad one refused with the import's warning.
    // Several files, or one that is not local, are not taken at all.
    void droppedFileIsImported_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("imported");  // ScoreFilePath afterwards
        QTest::addColumn<QString>("event");     // start of the one event, if any
        const QUrl good = QUrl::fromLocalFile(QStringLiteral(CJ_FIXTURES "/stats/basic.xls"));
        const QUrl bad = QUrl::fromLocalFile(QStringLiteral(CJ_FIXTURES "/stats/no_chinese.xls"));
        QTest::newRow("good") << QList<QUrl>{good} << true << good.toLocalFile()
                              << QStringLiteral("report: 成绩已导入");
        QTest::newRow("bad") << QList<QUrl>{bad} << true << QString()
                             << QStringLiteral("warning: ");
        QTest::newRow("two") << QList<QUrl>{good, bad} << false << QString() << QString();
        QTest::newRow("remote") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.xls"))}
                                << false << QString() << QString();
    }
    void droppedFileIsImported() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        QFETCH(QString, imported);
        QFETCH(QString, event);
        writeSettings({{"语文", "是"}, {"数学", "是"}, {"英语", "是"}});
        start();
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(main_.get(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main_.get(), &drop);
        QCOMPARE(drop.isAccepted(), taken);
        QCoreApplication::processEvents();  // the import runs after the drop has ended

        QCOMPARE(Q(state_->ScoreFilePath), imported);
        QCOMPARE(Child<QLabel>(main_.get(), "透明标签7")->toolTip(), imported);
        if (event.isEmpty()) {
            QVERIFY(ports_->events.empty());
        } else {
            QCOMPARE(ports_->events.size(), size_t{1});
            QVERIFY(Q(ports_->events[0]).startsWith(event));
        }
    }

    void waitWindowLook() {
        cj::gui::QtWaitWindowPort port;
        port.Show();
        cj::gui::WaitWindow* window = port.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("注意"));
        auto* message = Child<QLabel>(window, "透明标签1");
        QCOMPARE(message->text(), QStringLiteral("数据处理中！！请稍后……"));
        QCOMPARE(message->font().pixelSize(), 32);
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY2(ClippedTexts(window).isEmpty(), qPrintable(ClippedTexts(window).join(", ")));
        // The backdrop is painted: the corner is sky, not the plain window colour.
        const QImage picture = window->grab().toImage();
        QVERIFY(picture.pixelColor(2, 2) != window->palette().color(QPalette::Window));
        port.Close();
        QVERIFY(port.window() == nullptr);
    }

    // Long values in every label; no text of either window may be clipped.
    void noTextIsClipped() {
        writeSettings({{"语文", "是"},
                       {"数学", "是"},
                       {"英语", "是"},
                       {"物理", "是"},
                       {"思品", "是"},
                       {"历史", "是"},
                       {"地理", "是"},
                       {"生物", "是"},
                       {"化学", "是"}});
        start();
        Entries all{{}, {}, QStringLiteral("12"), QStringLiteral("100"), QStringLiteral("200")};
        for (const auto& row : kFullMarkBox) all.fullMarks[row[0]] = "150";
        ApplyThroughWindow(*main_, all);
        const QString path =
            QStringLiteral("/home/teacher/文档/2024学年第一学期/初二年级期中考试成绩.xls");
        main_->SetScoreFileLabel(Std(path));
        QCOMPARE(Child<QLabel>(main_.get(), "透明标签7")->toolTip(), path);
        QVERIFY2(ClippedTexts(main_.get()).isEmpty(),
                 qPrintable(ClippedTexts(main_.get()).join(", ")));

        WithSettingsWindow(*main_, [](SettingsWindow& window) {
            QVERIFY2(ClippedTexts(&window).isEmpty(), qPrintable(ClippedTexts(&window).join(", ")));
        });
    }

    void titleAndGroupColours() {
        start();
        auto* title = Child<QLabel>(main_.get(), "标签3");
        QCOMPARE(title->font().pixelSize(), 24);
        QVERIFY(title->font().bold());
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 136, 255));
        for (QGroupBox* group : main_->findChildren<QGroupBox*>())
            QCOMPARE(group->palette().color(QPalette::WindowText), QColor(0, 128, 128));
        for (const char* name : {"透明标签3", "透明标签5", "透明标签1", "透明标签7"})
            QCOMPARE(Child<QLabel>(main_.get(), name)->palette().color(QPalette::WindowText),
                     QColor(255, 0, 0));
    }
};

QTEST_MAIN(GuiTest)
#include "gui_test.moc"
