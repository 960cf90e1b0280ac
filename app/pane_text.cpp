/*
 * Keeps a pane's text as rows of limited length, of which several can make up one line, and drops
 * the oldest rows once there are too many lines or characters. The adding methods record what they
 * did in a PaneChange: a view that applies its pieces and then removes droppedRows from the top
 * has the same rows. lineCount_ and characterCount_ must move together with rows_, since the
 * dropping relies on them.
 */
#include "pane_text.h"

#include <algorithm>

namespace app {

// `later` must directly follow this change. A new row "ab" merged with an extension "c" becomes
// one new row "abc". Dropped rows can simply be added up, as they go from the top while text is
// added at the bottom.
void PaneChange::merge(PaneChange later) {
    for (PanePiece& piece : later.pieces) {
        if (!piece.newRow && !pieces.empty())
            pieces.back().text += piece.text;
        else
            pieces.push_back(std::move(piece));
    }
    droppedRows += later.droppedRows;
}

// The row is started first, so an empty line still gives a row.
PaneChange PaneText::appendLine(const QString& line) {
    PaneChange change;
    startLine(change);
    extendLastLine(line, change);
    dropOldRows(change);
    return change;
}

PaneChange PaneText::appendToLastLine(const QString& text) {
    if (rows_.empty())
        return appendLine(text);
    PaneChange change;
    extendLastLine(text, change);
    dropOldRows(change);
    return change;
}

PaneChange PaneText::addCharacter(QChar character) {
    return addCharacters(QString(character));
}

// With no rows yet, "ab", return, "cd" gives two lines: "ab", then the return with "cd". Two
// returns in a row give two lines, as the search begins after the current one.
PaneChange PaneText::addCharacters(const QString& characters) {
    PaneChange change;
    const QStringView all(characters);
    qsizetype start = 0;
    while (start < all.size()) {
        // A run is a carriage return and what follows it up to the next one, or the
        // characters before the first carriage return.
        const qsizetype next = all.indexOf(kCarriageReturn, start + 1);
        const qsizetype end = next < 0 ? all.size() : next;
        if (all[start] == kCarriageReturn || rows_.empty())
            startLine(change);
        extendLastLine(all.sliced(start, end - start), change);
        start = end;
    }
    dropOldRows(change);
    return change;
}

void PaneText::clear() {
    rows_.clear();
    lineCount_ = 0;
    characterCount_ = 0;
}

// After dropping, the first row may continue a line whose beginning is gone; it then opens the
// list as a line of its own.
QStringList PaneText::lines() const {
    QStringList lines;
    for (const Row& row : rows_) {
        if (row.startsLine || lines.isEmpty())
            lines.append(row.text);
        else
            lines.last().append(row.text);
    }
    return lines;
}

void PaneText::startLine(PaneChange& change) {
    rows_.push_back({QString(), true});
    ++lineCount_;
    change.pieces.push_back({true, QString()});
}

// Needs a row to extend and a rowLength of at least 1, or the loop would not advance. With
// rowLength 4 and a last row "abc", adding "defgh" gives "abcd" and "efgh".
void PaneText::extendLastLine(QStringView text, PaneChange& change) {
    if (change.pieces.empty() && !text.isEmpty())
        change.pieces.push_back({false, QString()});
    while (!text.isEmpty()) {
        // A full row is followed by a new one when more text comes, so exactly filling a row
        // leaves no empty one behind.
        if (rows_.back().text.size() >= limits_.rowLength) {
            rows_.push_back({QString(), false});
            change.pieces.push_back({true, QString()});
        }
        const qsizetype room = limits_.rowLength - rows_.back().text.size();
        const QStringView part = text.first(std::min(room, text.size()));
        rows_.back().text += part;
        change.pieces.back().text += part;
        characterCount_ += part.size();
        text = text.sliced(part.size());
    }
}

void PaneText::dropOldRows(PaneChange& change) {
    // The newest row always stays, so that the next character knows its line.
    while (rows_.size() > 1 &&
           (lineCount_ > limits_.maxLines || characterCount_ > limits_.maxCharacters)) {
        characterCount_ -= rows_.front().text.size();
        rows_.pop_front();
        ++change.droppedRows;
        // A line stops counting when its last row has gone. With maxLines 1, a line of two rows
        // followed by a new line loses both rows before the count falls from 2 to 1.
        if (rows_.front().startsLine)
            --lineCount_;
    }
}

// One character replaces one, so positions in the shown text match the original: a line feed,
// 0x0A, becomes U+240A. The return is tested first because it too lies below 0x20.
QString visibleText(const QString& text) {
    constexpr char16_t kReturnSymbol = 0x21B5;
    constexpr char16_t kControlPictures = 0x2400;
    constexpr char16_t kDelete = 0x7F;
    constexpr char16_t kDeletePicture = 0x2421;
    constexpr char16_t kSubstitutePicture = 0x2426;
    QString shown = text;
    for (QChar& character : shown) {
        const char16_t code = character.unicode();
        if (character == PaneText::kCarriageReturn)
            character = QChar(kReturnSymbol);
        else if (code < 0x20)
            character = QChar(char16_t(kControlPictures + code));
        else if (code == kDelete)
            character = QChar(kDeletePicture);
        else if (code >= 0x80 && code <= 0x9F)
            character = QChar(kSubstitutePicture);
    }
    return shown;
}

}  // namespace app
