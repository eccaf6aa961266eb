// The look shared by the windows: fonts with their Chinese fallbacks, the
// design's colours, and placing controls at their designed rectangles without
// clipping their text in the fonts this machine actually has.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

class QApplication;
class QWidget;

namespace cj::gui {

inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
inline std::string Std(const QString& text) {
    return text.toStdString();
}

// The windows were designed with their outer sizes; the client area is that
// size less the frame of the design's desktop, so the controls keep their
// designed margins whatever frame this desktop draws around them.
QSize ClientSizeForOuter(int outerWidth, int outerHeight);

// The desktop's own family at the design's 12-pixel size, with Chinese fallbacks:
// the designed geometry is laid out for that size.
QFont BaseFont();
// 隶书 for the title, 黑体 for the wait message, falling back to the Noto CJK faces.
QFont LishuFont(int pixelSize, bool bold);
QFont HeitiFont(int pixelSize);

// The main window's caption, also the title of message boxes (they have none of
// their own).
inline const char* const kProgramCaption = "青禾软件";

inline const QColor kTitleBlue{0, 136, 255};
inline const QColor kTeal{0, 128, 128};
inline const QColor kRed{255, 0, 0};

// Sets the text colour of a label or the caption colour of a group box.
void SetTextColour(QWidget* widget, const QColor& colour);

// Puts `widget` at its designed rectangle (relative to its parent). Where the
// text would be clipped the widget grows just enough, to the right and evenly up
// and down. The designed rectangle is kept, so Refit can repeat this after the
// text changed.
void Place(QWidget* widget, int x, int y, int width, int height);
void Refit(QWidget* widget);
// Refits every placed control of a window once all of them exist: the contents
// of a group box move together, by what the lowest of them allows.
void RefitChildren(QWidget* window);

// Application-wide settings of the desktop program: its name for the desktop,
// the base font, and the Chinese texts of Qt's own dialogs.
void ApplyLook(QApplication& app);

}  // namespace cj::gui
