// Grabs the README screenshots of the windows: the main window at a first start,
// after an apply, after a run and with a later exam to compare, the settings
// window, the wait window, the window of the stored exams. Run it through
// docs/screenshots/make_screenshots.sh; it writes PNG files into the folder
// given as its argument and works in a temporary AppDir.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/gui/exams_window.h"
#include "app/gui/look.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_ports.h"
#include "app/gui/settings_window.h"

namespace {

// The screenshots need no dialog and no spreadsheet application.
class Silent : public cj::MessagePort, public cj::FileDialogPort, public cj::SpreadsheetLauncher {
  public:
    void ShowMessage(const std::string& text, cj::MessageIcon) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::optional<std::string> ChooseScoreWorkbook() override { return std::nullopt; }
    bool Available() override { return false; }
    cj::Status Open(const std::filesystem::path&, bool) override { return {}; }
};

bool Save(QWidget& window, const QString& folder, const char* name) {
    QApplication::processEvents();
    const QString file = folder + QLatin1Char('/') + QLatin1String(name);
    if (window.grab().save(file)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

void Retype(QWidget& window, const char* name, const QString& text) {
    auto* edit = window.findChild<QLineEdit*>(QString::fromUtf8(name));
    edit->clear();
    QTest::keyClicks(edit, text);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    cj::gui::ApplyLook(app);
    QTemporaryDir appDir;

    cj::AppState state;
    Silent silent;
    cj::gui::QtWaitWindowPort wait;
    cj::gui::MainWindow main(state, {silent, silent, wait, silent});
    main.show();
    main.Start(appDir.path().toStdString());
    bool ok = Save(main, out, "main-first-start.png");

    cj::gui::SettingsWindow settings(state, main, silent, &main);
    settings.show();
    const char* ticked[] = {"语文", "数学", "英语", "物理", "化学"};
    for (const char* subject : ticked)
        QTest::mouseClick(settings.findChild<QCheckBox*>(QString::fromUtf8(subject)),
                          Qt::LeftButton);
    const char* marks[][2] = {{"编辑框3", "120"},
                              {"编辑框4", "120"},
                              {"编辑框5", "100"},
                              {"编辑框11", "60"},
                              {"编辑框8", "40"}};
    for (const auto& mark : marks) Retype(settings, mark[0], QString::fromUtf8(mark[1]));
    auto* classes = settings.findChild<QComboBox*>(QStringLiteral("组合框1"));
    classes->setCurrentText(QStringLiteral("7"));
    Retype(settings, "编辑框2", QStringLiteral("70"));
    Retype(settings, "编辑框1", QStringLiteral("140"));
    ok = Save(settings, out, "settings.png") && ok;
    QTest::mouseClick(settings.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);

    main.SetScoreFileLabel("/home/teacher/文档/初二期中成绩.xls");
    ok = Save(main, out, "main-after-apply.png") && ok;

    // The sample grade dropped onto the window and processed: the time of the summary shows.
    main.ImportDroppedFile(CJ_SOURCE_DIR "/examples/初二期中成绩.xls");
    main.ProcessScores();
    main.SetScoreFileLabel("/home/teacher/文档/初二期中成绩.xls");
    ok = Save(main, out, "main-after-run.png") && ok;

    // A later exam: the first one stored under another name, the file imported
    // again; the name field and the exam to compare with are filled in.
    {
        cj::gui::ExamsWindow exams(state.AppDir, silent);
        exams.RenameExam("初二期中成绩", "初二上第一次月考");
    }
    main.ImportDroppedFile(CJ_SOURCE_DIR "/examples/初二期中成绩.xls");
    main.SetScoreFileLabel("/home/teacher/文档/初二期中成绩.xls");
    ok = Save(main, out, "main-exam.png") && ok;
    {
        cj::gui::ExamsWindow exams(state.AppDir, silent);
        exams.show();
        ok = Save(exams, out, "exams.png") && ok;
    }

    wait.Show();
    ok = Save(*wait.window(), out, "wait.png") && ok;
    wait.Close();
    return ok ? 0 : 1;
}
