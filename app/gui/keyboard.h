// Keyboard habits of the windows: Enter (or Return) clicks the push button that
// has the focus, as Space does, without making any button the window's default.
#pragma once

class QWidget;

namespace cj::gui {

// Applies to every push button the window holds when it is called.
void EnterClicksFocusedButton(QWidget* window);

}  // namespace cj::gui
