#include "data_pane.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace app {

namespace {

// A burst larger than this is shown at once, so that what waits stays small even when the
// event loop does not get to run.
constexpr qsizetype kMaxPendingCharacters = 64 * 1024;

}  // namespace

DataPane::DataPane(QWidget* parent, PaneLimits limits) : QPlainTextEdit(parent), text_(limits) {
    setReadOnly(true);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    redrawTimer_.setSingleShot(true);
    connect(&redrawTimer_, &QTimer::timeout, this, &DataPane::showPending);
}

void DataPane::addCharacter(QChar character) {
    queue(text_.addCharacter(character.unicode()));
}

void DataPane::addCharacters(const QString& characters) {
    queue(text_.addCharacters(characters.toStdU16String()));
}

void DataPane::appendLine(const QString& line) {
    queue(text_.appendLine(line.toStdU16String()));
}

void DataPane::clearText() {
    text_.clear();
    pending_ = {};
    pendingCharacters_ = 0;
    rowsShown_ = 0;
    redrawTimer_.stop();
    clear();
}

QStringList DataPane::lines() const {
    QStringList lines;
    for (const std::u16string& line : text_.lines())
        lines.append(QString::fromStdU16String(line));
    return lines;
}

void DataPane::queue(PaneChange change) {
    for (const PanePiece& piece : change.pieces)
        pendingCharacters_ += piece.text.size();
    pending_.merge(std::move(change));
    if (pendingCharacters_ > kMaxPendingCharacters)
        showPending();
    else if (!redrawTimer_.isActive())
        redrawTimer_.start(static_cast<int>(std::max<qint64>(0, kRedrawIntervalMs - sinceShown())));
}

qint64 DataPane::sinceShown() const {
    return lastShown_.isValid() ? lastShown_.elapsed() : kRedrawIntervalMs;
}

void DataPane::showPending() {
    redrawTimer_.stop();
    if (pending_.empty())
        return;
    // A selection the user made stays where it is, and so does the view; otherwise the pane
    // follows the newest text.
    // Plain positions: a QTextCursor would move along with the edits.
    const bool keep = textCursor().hasSelection();
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    // Two edits, not one: an edit block reports the span from its first to its last change,
    // and the text layout then drops the layout of every row in that span, which for new text
    // at the end and old rows dropped at the start is the whole history.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    addPieces(cursor);
    cursor.endEditBlock();
    const int dropped = dropRows(cursor, pending_.droppedRows);
    pending_ = {};
    pendingCharacters_ = 0;
    lastShown_.start();
    if (keep) {
        select(anchor - dropped, position - dropped);
        return;
    }
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void DataPane::select(int anchor, int position) {
    QTextCursor selection(document());
    selection.setPosition(std::max(0, anchor));
    selection.setPosition(std::max(0, position), QTextCursor::KeepAnchor);
    setTextCursor(selection);
}

void DataPane::addPieces(QTextCursor& cursor) {
    // One insertion for all the pieces, a line feed starting each new row: inserting row by row
    // would lay out every row on the way. The shown text holds no line feeds of its own (they
    // show as their control picture).
    QString added;
    for (const PanePiece& piece : pending_.pieces) {
        if (piece.newRow) {
            // The document starts with one empty block, which the first row takes over.
            if (rowsShown_ > 0)
                added += QChar(u'\n');
            ++rowsShown_;
        }
        added += QString::fromStdU16String(visibleText(piece.text));
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(added);
}

int DataPane::dropRows(QTextCursor& cursor, int rows) {
    if (rows == 0)
        return 0;
    // One jump to the first row kept: moving there row by row would lay out every row passed.
    const QTextBlock firstKept = document()->findBlockByNumber(rows);
    const int dropped =
        firstKept.isValid() ? firstKept.position() : document()->characterCount() - 1;
    cursor.setPosition(0);
    cursor.setPosition(dropped, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    rowsShown_ -= rows;
    return dropped;
}

void DataPane::keyPressEvent(QKeyEvent* event) {
    const bool focusKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const QString typed = event->text();
    if (!takesTyping_ || focusKey || typed.isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    for (char32_t character : typed.toUcs4())
        emit characterTyped(character);
    event->accept();
}

}  // namespace app
