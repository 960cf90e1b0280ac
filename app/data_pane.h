// A read-only multi-line text pane that shows a PaneText. The keys never change the text;
// what the pane shows is only what the window adds. A pane that takes typing (the transmit
// pane) reports every typed character instead of handling the key; the others behave like
// any read-only text pane (selecting, copying, scrolling).
//
// Added text reaches the screen on the next pass of the event loop after a quiet spell (a typed
// character, a reply), and while text keeps coming in batches at most every kRedrawIntervalMs,
// so that a fast line costs ten redraws a second instead of one per character.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include "pane_text.h"

namespace app {

class DataPane : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kRedrawIntervalMs = 100;

    explicit DataPane(QWidget* parent = nullptr, PaneLimits limits = {});

    /// Adds one sent or received character by the carriage-return rule.
    void addCharacter(QChar character);
    /// Adds several characters by the carriage-return rule.
    void addCharacters(const QString& characters);
    void appendLine(const QString& line);
    void clearText();

    /// Whether key presses yield characterTyped instead of the read-only pane's own keys.
    void setTakesTyping(bool takesTyping) { takesTyping_ = takesTyping; }

    /// Shows at once what is still waiting for the next batch.
    void showPending();

    const PaneText& text() const { return text_; }
    /// The lines kept, oldest first, as Qt strings; builds the list, for tests and small panes.
    QStringList lines() const;

  signals:
    /// A key press in a pane that takes typing yielded this character (Enter gives 13,
    /// Backspace 8).
    void characterTyped(char32_t character);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void queue(PaneChange change);
    /// Milliseconds since added text last reached the screen; long ago when it never did.
    qint64 sinceShown() const;
    void addPieces(QTextCursor& cursor);
    /// Returns how many characters went.
    int dropRows(QTextCursor& cursor, int rows);
    void select(int anchor, int position);

    PaneText text_;
    PaneChange pending_;
    qsizetype pendingCharacters_ = 0;
    int rowsShown_ = 0;
    bool takesTyping_ = false;
    QTimer redrawTimer_;
    QElapsedTimer lastShown_;
};

}  // namespace app
