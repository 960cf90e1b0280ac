#include "data_pane.h"

#include <QKeyEvent>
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
    redrawTimer_.setInterval(kRedrawIntervalMs);
    connect(&redrawTimer_, &QTimer::timeout, this, &DataPane::showPending);
}

void DataPane::addCharacter(QChar character) {
    queue(text_.addCharacter(character));
}

void DataPane::addCharacters(const QString& characters) {
    queue(text_.addCharacters(characters));
}

void DataPane::appendLine(const QString& line) {
    queue(text_.appendLine(line));
}

void DataPane::clearText() {
    text_.clear();
    pending_ = {};
    pendingCharacters_ = 0;
    rowsShown_ = 0;
    redrawTimer_.stop();
    clear();
}

void DataPane::queue(PaneChange change) {
    for (const PanePiece& piece : change.pieces)
        pendingCharacters_ += piece.text.size();
    pending_.merge(std::move(change));
    if (pendingCharacters_ > kMaxPendingCharacters)
        showPending();
    else if (!redrawTimer_.isActive())
        redrawTimer_.start();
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
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    addPieces(cursor);
    const int dropped = dropRows(cursor, pending_.droppedRows);
    cursor.endEditBlock();
    pending_ = {};
    pendingCharacters_ = 0;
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
    cursor.movePosition(QTextCursor::End);
    for (const PanePiece& piece : pending_.pieces) {
        if (piece.newRow) {
            // The document starts with one empty block, which the first row takes over.
            if (rowsShown_ > 0)
                cursor.insertBlock();
            ++rowsShown_;
        }
        cursor.insertText(visibleText(piece.text));
    }
}

int DataPane::dropRows(QTextCursor& cursor, int rows) {
    if (rows == 0)
        return 0;
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, rows);
    const int dropped = cursor.selectionEnd();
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
