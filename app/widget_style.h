// Fonts, colours and looks of the tool's windows, set the same way everywhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "window_figures.h"

class QGroupBox;
class QWidget;

namespace app {

inline QColor toQColor(figures::Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}
inline QRect toQRect(figures::Rect rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

inline const QColor kRed = toQColor(figures::kRed);
inline const QColor kNavy = toQColor(figures::kNavy);
inline const QColor kMaroon = toQColor(figures::kMaroon);
inline const QColor kPurple = toQColor(figures::kPurple);
inline const QColor kGreen = toQColor(figures::kGreen);
inline const QColor kBlack = toQColor(figures::kBlack);
inline const QColor kGrey = toQColor(figures::kGrey);

/// A font by face and character height in pixels; the style hint picks a look-alike where
/// the face is not installed.
QFont pixelFont(const QString& family, int pixelSize, bool bold = false);
QFont arial(int pixelSize, bool bold = false);
QFont toQFont(const figures::Font& font);

/// Text colour while enabled; a disabled widget keeps the style's greyed text.
void setTextColor(QWidget* widget, const QColor& color);
void setBackground(QWidget* widget, const QColor& color);
void setBold(QWidget* widget, bool bold);

/// Draws `widget` and everything in it while disabled exactly as while enabled: for what
/// must stay readable although the user may not change it.
void keepLegibleWhileDisabled(QWidget* widget);

/// A group in use is enabled with the 3-D look; one out of use is disabled and flat.
void setGroupActive(QGroupBox* group, bool active);

/// Places a window in the middle of its screen's free area.
void centreOnScreen(QWidget* window);

}  // namespace app
