// A read-only multi-line text pane that shows a PaneText and reports every typed character.
// The keys never change the text; what the pane shows is only what the window adds.
#pragma once

#include <QPlainTextEdit>

#include "pane_text.h"

namespace app {

class DataPane : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit DataPane(QWidget* parent = nullptr);

    /// Adds one sent or received character by the carriage-return rule.
    void addCharacter(QChar character);
    void appendLine(const QString& line);
    void clearText();

    const PaneText& text() const { return text_; }

  signals:
    /// A key press in the pane yielded this character (Enter gives 13, Backspace 8).
    void characterTyped(char32_t character);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void show(const PaneChange& change);

    PaneText text_;
};

}  // namespace app
