// The text of a data pane as a list of lines, with the rules by which sent and received
// characters are added: a carriage return starts a new line that begins with it, every other
// character (line feed and other control characters included) extends the last line.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

/// What one operation added, so that a view can follow without redrawing the whole text.
struct PaneChange {
    bool newLine = false;  // `text` became a new last line; otherwise it extends the last line
    QString text;
};

class PaneText {
  public:
    static constexpr QChar kCarriageReturn{13};

    /// `line` becomes the new last line.
    PaneChange appendLine(const QString& line);
    /// Adds `text` at the end of the last line; with no line yet it becomes the first line.
    PaneChange appendToLastLine(const QString& text);
    /// Adds one sent or received character by the carriage-return rule.
    PaneChange addCharacter(QChar character);
    void clear() { lines_.clear(); }

    const QStringList& lines() const { return lines_; }

  private:
    QStringList lines_;
};

/// The text as a pane shows it, where a line never breaks except where the model says: a
/// carriage return shows as the return arrow U+21B5 (in the common fonts, and easier to see
/// than its control picture), the other control characters as their control pictures
/// (U+2400 block).
QString visibleText(const QString& text);

}  // namespace app
