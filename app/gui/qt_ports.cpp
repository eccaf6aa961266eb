// Qt implementations of the message, file-dialog and wait-window ports.
#include "app/gui/qt_ports.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QWindow>

#include "app/gui/look.h"

namespace cj::gui {

void QtMessagePort::ShowMessage(const std::string& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromUtf8(kProgramCaption), Q(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

std::optional<std::string> QtFileDialogPort::ChooseScoreWorkbook() {
    const QString path = QFileDialog::getOpenFileName(parent_, QStringLiteral("打开"), lastFolder_,
                                                      QStringLiteral("EXCEL文件 (*.xls *.xlsx *.xlsm *.ods *.csv)"));
    if (path.isEmpty()) return std::nullopt;
    lastFolder_ = QFileInfo(path).absolutePath();
    return Std(path);
}

QtWaitWindowPort::~QtWaitWindowPort() = default;

void QtWaitWindowPort::Show() {
    window_ = std::make_unique<WaitWindow>();
    if (anchor_) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(anchor_->frameGeometry().center());
        window_->move(frame.topLeft());
    } else {
        window_->move(50, 50);
    }
    window_->show();
    window_->raise();

    // Wait (briefly) until the window system has mapped the window, then paint
    // it at once and let the paint reach the screen.
    QElapsedTimer waited;
    waited.start();
    while (window_->windowHandle() && !window_->windowHandle()->isExposed() &&
           waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(5);
    }
    window_->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWaitWindowPort::Close() {
    if (!window_) return;
    window_->close();
    window_.reset();
}

}  // namespace cj::gui
