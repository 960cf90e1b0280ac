// Fonts, colours and looks of the tool's windows, set the same way everywhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QGroupBox;
class QWidget;

namespace app {

inline const QColor kRed{255, 0, 0};
inline const QColor kNavy{0, 0, 128};
inline const QColor kMaroon{128, 0, 0};
inline const QColor kPurple{128, 0, 128};
inline const QColor kGreen{0, 128, 0};
inline const QColor kBlack{0, 0, 0};
inline const QColor kGrey{128, 128, 128};

/// A font by face and character height in pixels; the style hint picks a look-alike where
/// the face is not installed.
QFont pixelFont(const QString& family, int pixelSize, bool bold = false);
QFont arial(int pixelSize, bool bold = false);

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
