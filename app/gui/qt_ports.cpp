// Qt implementations of the message, file-dialog and wait-window ports, and
// their hand-over from a worker thread.
#include "app/gui/qt_ports.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <utility>

#include "app/gui/look.h"

namespace cj::gui {

void QtMessagePort::ShowMessage(const std::string& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromUtf8(kProgramCaption), Q(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void QtMessagePort::ShowDetailedMessage(const std::string& text, const std::string& details) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kProgramCaption), Q(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    auto* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
    ok->setText(QStringLiteral("确定"));
    box.setDetailedText(Q(details));
    // Once the details are asked for, Enter no longer closes the box: 确定
    // stops being the default and Enter presses the focused button.
    for (QAbstractButton* button : box.buttons()) {
        // Only ActionRole buttons get the handler; here that is the details toggle that
        // setDetailedText adds.
        if (box.buttonRole(button) != QMessageBox::ActionRole) continue;
        QObject::connect(button, &QAbstractButton::clicked, &box, [&box, ok, button] {
            box.setDefaultButton(static_cast<QPushButton*>(nullptr));
            ok->setDefault(false);
            ok->setAutoDefault(false);
            button->setFocus();
        });
    }
    box.exec();
}

std::optional<std::string> QtFileDialogPort::ChooseScoreWorkbook() {
    // The folder of the imported score file wins, so lastFolder_ is used only while ScoreFilePath
    // is empty; for a ScoreFilePath of "D:/exam/scores.xls" the dialog opens in "D:/exam".
    const QString folder = state_.ScoreFilePath.empty()
                               ? lastFolder_
                               : QFileInfo(Q(state_.ScoreFilePath)).absolutePath();
    const QString path =
        QFileDialog::getOpenFileName(parent_, QStringLiteral("打开"), folder,
                                     QStringLiteral("EXCEL文件 (*.xls *.xlsx *.xlsm *.ods *.csv)"));
    // A cancelled dialog gives an empty path: nothing is returned and lastFolder_ keeps the
    // previous choice.
    if (path.isEmpty()) return std::nullopt;
    lastFolder_ = QFileInfo(path).absolutePath();
    return Std(path);
}

QtWaitWindowPort::~QtWaitWindowPort() = default;

void QtWaitWindowPort::Show() {
    // Each Show builds a new window, which destroys any window still held from an earlier Show.
    window_ = std::make_unique<WaitWindow>();
    if (anchor_) {
        // Moves the wait window's outer frame so that its centre lies on the anchor's frame
        // centre; with no anchor it goes to 50, 50.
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
    // Polls for up to 1000 ms, each round handling non-input events for at most 20 ms and then
    // sleeping 5 ms. It stops early once the window is exposed or has no native handle.
    while (window_->windowHandle() && !window_->windowHandle()->isExposed() &&
           waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(5);
    }
    // repaint paints at once rather than queueing a paint, and the following processEvents lets it
    // reach the screen.
    window_->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWaitWindowPort::Close() {
    // Calling Close with no window shown, or twice, does nothing.
    if (!window_) return;
    window_->close();
    window_.reset();
}

namespace {

// A blocking queued call made from the GUI thread itself would deadlock, so the GUI thread runs
// the call directly. The caller returns only after the call has run, so lambdas that capture their
// arguments by reference still see them alive.
template <class Call>
void OnGuiThread(Call&& call) {
    if (QThread::currentThread() == qApp->thread())
        call();
    else
        QMetaObject::invokeMethod(qApp, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

}  // namespace

void GuiThreadPorts::ShowDetailedMessage(const std::string& text, const std::string& details) {
    OnGuiThread([&] { messages_.ShowDetailedMessage(text, details); });
}

void GuiThreadPorts::ShowMessage(const std::string& text, MessageIcon icon) {
    OnGuiThread([&] { messages_.ShowMessage(text, icon); });
}

void GuiThreadPorts::Show() {
    OnGuiThread([&] { wait_.Show(); });
}

void GuiThreadPorts::Close() {
    OnGuiThread([&] { wait_.Close(); });
}

}  // namespace cj::gui
