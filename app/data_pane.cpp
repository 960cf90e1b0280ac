#include "data_pane.h"

#include <QKeyEvent>
#include <QTextCursor>

namespace app {

DataPane::DataPane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
}

void DataPane::addCharacter(QChar character) {
    show(text_.addCharacter(character));
}

void DataPane::appendLine(const QString& line) {
    show(text_.appendLine(line));
}

void DataPane::clearText() {
    text_.clear();
    clear();
}

void DataPane::show(const PaneChange& change) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The document starts with one empty block, which the first line takes over.
    if (change.newLine && text_.lines().size() > 1)
        cursor.insertBlock();
    cursor.insertText(visibleText(change.text));
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void DataPane::keyPressEvent(QKeyEvent* event) {
    const bool focusKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const QString typed = event->text();
    if (focusKey || typed.isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    for (char32_t character : typed.toUcs4())
        emit characterTyped(character);
    event->accept();
}

}  // namespace app
