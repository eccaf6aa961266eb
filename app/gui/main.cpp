// The desktop program: creates the application state and the main window, fills
// both from sys.ini once the window exists, and runs until the window is closed.
#include <QApplication>

#include "core/app_state.h"
#include "app/commands.h"
#include "app/gui/look.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_ports.h"
#include "platform/sheet/launcher.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(CHENGJI_VERSION));
    cj::gui::ApplyLook(app);

    cj::AppState state;
    cj::gui::QtMessagePort messages;
    cj::DesktopSpreadsheetLauncher launcher;
    cj::gui::QtFileDialogPort files(state);
    cj::gui::QtWaitWindowPort wait;
    cj::gui::MainWindow window(state, {messages, files, wait, launcher});
    files.SetParent(&window);
    wait.SetAnchor(&window);
    window.show();
    window.Start(cj::DefaultAppDir(QCoreApplication::applicationFilePath().toStdString()));

    // Nothing is written at exit: every setting was stored when it was made.
    app.exec();
    return 0;
}
