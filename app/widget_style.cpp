/*
 * Applies fonts, colours and placement to widgets. The colour and font setters work on a copy of
 * the widget's palette or font and set it back, so whatever they do not touch stays as it was.
 */
#include "widget_style.h"

#include <QGroupBox>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace app {

QFont pixelFont(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Matches any family with this word in its name, such as "Courier New".
    if (family.contains(QStringLiteral("Courier")))
        font.setStyleHint(QFont::Monospace);
    else
        font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont arial(int pixelSize, bool bold) {
    return pixelFont(QStringLiteral("Arial"), pixelSize, bold);
}

QFont toQFont(const figures::Font& font) {
    return pixelFont(QString::fromUtf8(font.face), font.pixelSize, font.bold);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // The Disabled group is left out, so a disabled widget keeps its greyed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

void setBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without this a child widget does not paint its Window colour.
    widget->setAutoFillBackground(true);
}

void setBold(QWidget* widget, bool bold) {
    QFont font = widget->font();
    font.setBold(bold);
    widget->setFont(font);
}

void keepLegibleWhileDisabled(QWidget* widget) {
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    // findChildren returns descendants at every depth but not the widget itself.
    widgets.prepend(widget);
    for (QWidget* each : widgets) {
        QPalette palette = each->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            // NoRole lies inside the counted range but is no colour.
            if (colorRole == QPalette::NoRole)
                continue;
            // Copies the colours of this moment; after a later setTextColor on the widget this has
            // to be called again.
            palette.setColor(QPalette::Disabled, colorRole,
                             palette.color(QPalette::Active, colorRole));
        }
        each->setPalette(palette);
    }
}

void setGroupActive(QGroupBox* group, bool active) {
    group->setEnabled(active);
    group->setFlat(!active);
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        return;
    // Uses the frame, title bar included, because move() places the frame's corner. An 800 x 600
    // frame on a free area of 1920 x 1040 at 0,0 lands at 560,220.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace app
