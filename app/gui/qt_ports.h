// The ports through which the engine's commands talk to the user, made with Qt:
// message boxes, the file-open dialog and the wait window.
#pragma once

#include <QPointer>
#include <memory>

#include "core/app_state.h"
#include "app/gui/wait_window.h"
#include "core/ports.h"

class QWidget;

namespace cj::gui {

// A modal message box with the program's caption, the text, an OK button and
// the warning icon or none.
class QtMessagePort : public MessagePort {
  public:
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    // The text, and the details behind the box's "Show Details" button.
    void ShowDetailedMessage(const std::string& text, const std::string& details) override;
};

// The file-open dialog for score workbooks, filter "EXCEL文件 (*.xls *.xlsx
// *.xlsm *.ods *.csv)". It
// opens in the folder of the last imported file (ScoreFilePath of `state`),
// else in that of the previous choice.
class QtFileDialogPort : public FileDialogPort {
  public:
    explicit QtFileDialogPort(const AppState& state) : state_(state) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    std::optional<std::string> ChooseScoreWorkbook() override;

  private:
    const AppState& state_;
    QPointer<QWidget> parent_;
    QString lastFolder_;
};

// Shows WaitWindow modeless, without an owner, over `anchor` when one is given,
// and makes sure it is on screen and painted before returning: the run that
// follows does not give the event loop a chance to paint it.
class QtWaitWindowPort : public WaitWindowPort {
  public:
    ~QtWaitWindowPort() override;
    void SetAnchor(QWidget* anchor) { anchor_ = anchor; }
    void Show() override;
    void Close() override;
    // The window while it is shown, else null.
    WaitWindow* window() const { return window_.get(); }

  private:
    QPointer<QWidget> anchor_;
    std::unique_ptr<WaitWindow> window_;
};

// Hands the messages and the wait window of a command that runs in a worker
// thread to the ports on the GUI thread, and waits there until each call has
// returned (a message until the user has closed it). Called on the GUI thread,
// it passes the call straight on. The GUI thread must be running an event loop
// while the worker works.
class GuiThreadPorts : public MessagePort, public WaitWindowPort {
  public:
    GuiThreadPorts(MessagePort& messages, WaitWindowPort& wait)
        : messages_(messages), wait_(wait) {}
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    void ShowDetailedMessage(const std::string& text, const std::string& details) override;
    void Show() override;
    void Close() override;

  private:
    MessagePort& messages_;
    WaitWindowPort& wait_;
};

}  // namespace cj::gui
