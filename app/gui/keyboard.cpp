// Enter on a focused push button: a filter in front of each button, so that a
// button keeps its look (no default-button frame) and Enter in a text box still
// does nothing.
#include "app/gui/keyboard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace cj::gui {

namespace {

class EnterClicks : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

}  // namespace

void EnterClicksFocusedButton(QWidget* window) {
    auto* filter = new EnterClicks(window);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(filter);
}

}  // namespace cj::gui
