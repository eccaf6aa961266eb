// Fonts, colours and control placement shared by the windows.
#include "app/gui/look.h"

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTranslator>
#include <QWidget>
#include <algorithm>

namespace cj::gui {

namespace {

// Frame of the design's desktop: 4 pixels at each side, a 30-pixel title bar.
constexpr int kDesignFrameWidth = 8;
constexpr int kDesignFrameHeight = 34;

constexpr int kDesignFontPixels = 12;

const char* const kDesignRectProperty = "cjDesignRect";

QFont WithFamilies(QFont font, const QStringList& preferred, const QStringList& fallbacks) {
    QStringList families = preferred;
    for (const QString& family : fallbacks) {
        if (!families.contains(family)) families.append(family);
    }
    font.setFamilies(families);
    return font;
}

// The smallest size that shows the widget's text whole.
QSize NeededSize(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // Room for three digits, as full marks and cut-offs have.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QFontMetrics metrics = edit->fontMetrics();
        const QSize text(metrics.horizontalAdvance(QStringLiteral("000")) + 4, metrics.height());
        return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        // Styles give buttons a minimum width; only the text itself must fit.
        const QFontMetrics metrics = button->fontMetrics();
        return {metrics.horizontalAdvance(button->text()) + 12, metrics.height() + 6};
    }
    return widget->sizeHint();
}

// The designed rectangle, grown where the text needs more room: to the right,
// and evenly up and down.
QRect GrownRect(const QWidget* widget) {
    const QRect design = widget->property(kDesignRectProperty).toRect();
    const QSize needed = NeededSize(widget);
    const int width = std::max(design.width(), needed.width());
    const int height = std::max(design.height(), needed.height());
    return {design.x(), design.y() - (height - design.height()) / 2, width, height};
}

// How far a group box's contents move down. The design's desktop starts a
// group's contents right below its caption; styles that put more room there
// (a caption above the frame line) move the contents down by the difference,
// as far as the lowest of them still fits in the group.
int GroupContentOffset(const QWidget* parent) {
    const auto* group = qobject_cast<const QGroupBox*>(parent);
    if (!group) return 0;
    int offset = group->contentsRect().top() - group->fontMetrics().height();
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kDesignRectProperty).isValid())
            offset = std::min(offset, group->height() - GrownRect(child).bottom() - 1);
    }
    return std::max(offset, 0);
}

}  // namespace

QSize ClientSizeForOuter(int outerWidth, int outerHeight) {
    return {outerWidth - kDesignFrameWidth, outerHeight - kDesignFrameHeight};
}

QFont BaseFont() {
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) families.append(font.family());
    font = WithFamilies(font, families,
                        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                         QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(kDesignFontPixels);
    return font;
}

QFont LishuFont(int pixelSize, bool bold) {
    QFont font =
        WithFamilies(QFont(), {QStringLiteral("隶书"), QStringLiteral("LiSu")},
                     {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont HeitiFont(int pixelSize) {
    QFont font =
        WithFamilies(QFont(), {QStringLiteral("黑体"), QStringLiteral("SimHei")},
                     {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void Place(QWidget* widget, int x, int y, int width, int height) {
    widget->setProperty(kDesignRectProperty, QRect(x, y, width, height));
    Refit(widget);
}

void Refit(QWidget* widget) {
    widget->setGeometry(
        GrownRect(widget).translated(0, GroupContentOffset(widget->parentWidget())));
}

void RefitChildren(QWidget* window) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property(kDesignRectProperty).isValid()) Refit(child);
    }
}

void ApplyLook(QApplication& app) {
    // The desktop entry and the window-manager class name; message boxes carry
    // the program's caption rather than this technical name.
    QGuiApplication::setApplicationName(QStringLiteral("chengji"));
    QGuiApplication::setDesktopFileName(QStringLiteral("chengji"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("chengji")));
    QApplication::setFont(BaseFont());
    // Qt's own dialogs (the file dialog) in Chinese, whatever the desktop's language.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
}

}  // namespace cj::gui
