/*
 * Keeps a bounded text history as a deque of rows and reports each edit as a PaneChange that a
 * view can replay. An append opens a row with startLine where a line begins, fills it with
 * extendLastLine and trims the front with dropOldRows. These helpers change the rows, the counters
 * and the reported pieces together, so a view that replays the pieces and then the drops matches
 * the model. visibleText stands apart and only maps characters for display.
 */
#include "pane_text.h"

#include <algorithm>

namespace app {

// A piece without newRow continues the last row, so its text joins the last collected piece. With
// nothing collected yet it is kept as it is, since it continues a row from before this change.
void PaneChange::merge(PaneChange later) {
    for (PanePiece& piece : later.pieces) {
        if (!piece.newRow && !pieces.empty())
            pieces.back().text += piece.text;
        else
            pieces.push_back(std::move(piece));
    }
    droppedRows += later.droppedRows;
}

PaneChange PaneText::appendLine(const std::u16string& line) {
    PaneChange change;
    startLine(change);
    extendLastLine(line, change);
    dropOldRows(change);
    return change;
}

PaneChange PaneText::appendToLastLine(const std::u16string& text) {
    if (rows_.empty())
        return appendLine(text);
    PaneChange change;
    extendLastLine(text, change);
    dropOldRows(change);
    return change;
}

PaneChange PaneText::addCharacter(char16_t character) {
    return addCharacters(std::u16string(1, character));
}

PaneChange PaneText::addCharacters(const std::u16string& characters) {
    PaneChange change;
    const std::u16string_view all(characters);
    std::size_t start = 0;
    // The search begins one past start, so the carriage return that opens a run does not also end
    // it: "ab\rcd" gives the runs "ab" and "\rcd".
    while (start < all.size()) {
        // A run is a carriage return and what follows it up to the next one, or the
        // characters before the first carriage return.
        const std::size_t next = all.find(kCarriageReturn, start + 1);
        const std::size_t end = next == std::u16string_view::npos ? all.size() : next;
        if (all[start] == kCarriageReturn || rows_.empty())
            startLine(change);
        extendLastLine(all.substr(start, end - start), change);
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

std::vector<std::u16string> PaneText::lines() const {
    std::vector<std::u16string> lines;
    for (const Row& row : rows_) {
        // The oldest row kept may continue a line whose start was dropped; it still needs an entry
        // of its own.
        if (row.startsLine || lines.empty())
            lines.push_back(row.text);
        else
            lines.back() += row.text;
    }
    return lines;
}

void PaneText::startLine(PaneChange& change) {
    rows_.push_back({std::u16string(), true});
    ++lineCount_;
    change.pieces.push_back({true, std::u16string()});
}

// Needs at least one row. With rowLength 1000 and 990 characters in the last row, 25 more become
// 10 in that row and 15 in a new row that does not start a line.
void PaneText::extendLastLine(std::u16string_view text, PaneChange& change) {
    if (change.pieces.empty() && !text.empty())
        change.pieces.push_back({false, std::u16string()});
    while (!text.empty()) {
        if (std::ptrdiff_t(rows_.back().text.size()) >= limits_.rowLength) {
            rows_.push_back({std::u16string(), false});
            change.pieces.push_back({true, std::u16string()});
        }
        const auto room = static_cast<std::size_t>(limits_.rowLength) - rows_.back().text.size();
        const std::u16string_view part = text.substr(0, std::min(room, text.size()));
        rows_.back().text += part;
        change.pieces.back().text += part;
        characterCount_ += static_cast<std::ptrdiff_t>(part.size());
        text = text.substr(part.size());
    }
}

void PaneText::dropOldRows(PaneChange& change) {
    // The newest row always stays, so that the next character knows its line.
    while (rows_.size() > 1 &&
           (lineCount_ > limits_.maxLines || characterCount_ > limits_.maxCharacters)) {
        characterCount_ -= static_cast<std::ptrdiff_t>(rows_.front().text.size());
        rows_.pop_front();
        ++change.droppedRows;
        // A line is gone only when the next row starts another one; otherwise its remaining rows
        // still count as a line.
        if (rows_.front().startsLine)
            --lineCount_;
    }
}

std::u16string visibleText(const std::u16string& text) {
    constexpr char16_t kReturnSymbol = 0x21B5;
    constexpr char16_t kControlPictures = 0x2400;
    constexpr char16_t kDelete = 0x7F;
    constexpr char16_t kDeletePicture = 0x2421;
    constexpr char16_t kSubstitutePicture = 0x2426;
    std::u16string shown = text;
    // One code unit replaces one, so the length stays the same; a line feed (10) becomes U+240A.
    for (char16_t& character : shown) {
        const char16_t code = character;
        if (character == PaneText::kCarriageReturn)
            character = kReturnSymbol;
        else if (code < 0x20)
            character = char16_t(kControlPictures + code);
        else if (code == kDelete)
            character = kDeletePicture;
        else if (code >= 0x80 && code <= 0x9F)
            character = kSubstitutePicture;
    }
    return shown;
}

}  // namespace app
