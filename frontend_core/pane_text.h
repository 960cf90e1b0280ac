// The text of a data pane as a list of lines, with the rules by which sent and received
// characters are added: a carriage return starts a new line that begins with it, every other
// character (line feed and other control characters included) extends the last line.
//
// The history is bounded: it keeps the newest lines up to a number of lines and of characters,
// and drops the oldest first. A line is held as rows of at most `rowLength` characters, which
// is also how a pane shows it: adding a character costs the same however long its line is, and
// the oldest part of an endless line (a device that never sends a carriage return) can be
// dropped one row at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct PaneLimits {
    int maxLines = 100'000;
    // Six million, not more: the pane's text document (in the Qt front end) compacts its store (a
    // copy of the whole history) whenever enough was dropped and the store is nearly full; at six
    // million the store has room to spare and that copy comes every few minutes at ten times the
    // line's rate, not every few seconds with a stall of tens of milliseconds (measured by
    // scripts/bench pane).
    std::ptrdiff_t maxCharacters = 6'000'000;
    std::ptrdiff_t rowLength = 1'000;
};

/// Text added at the end: on a new row, or at the end of the last row.
struct PanePiece {
    bool newRow = false;
    std::u16string text;
};

/// What one operation changed, so that a view can follow without redrawing the whole text:
/// first the pieces are added at the end, then `droppedRows` rows are dropped at the start.
struct PaneChange {
    std::vector<PanePiece> pieces;
    int droppedRows = 0;

    /// Adds `later` after this change, as if both had been one operation.
    void merge(PaneChange later);
    bool empty() const { return pieces.empty() && droppedRows == 0; }
};

class PaneText {
  public:
    static constexpr char16_t kCarriageReturn = 13;

    explicit PaneText(PaneLimits limits = {}) : limits_(limits) {}

    /// `line` becomes the new last line.
    PaneChange appendLine(const std::u16string& line);
    /// Adds `text` at the end of the last line; with no line yet it becomes the first line.
    PaneChange appendToLastLine(const std::u16string& text);
    /// Adds one sent or received character by the carriage-return rule.
    PaneChange addCharacter(char16_t character);
    /// Adds each character of `characters` by the carriage-return rule, as one change.
    PaneChange addCharacters(const std::u16string& characters);
    void clear();

    /// The lines kept, oldest first. Builds the list; meant for tests and small panes.
    std::vector<std::u16string> lines() const;
    int lineCount() const { return lineCount_; }
    std::ptrdiff_t characterCount() const { return characterCount_; }
    const PaneLimits& limits() const { return limits_; }

  private:
    struct Row {
        std::u16string text;
        bool startsLine = false;
    };

    void startLine(PaneChange& change);
    void extendLastLine(std::u16string_view text, PaneChange& change);
    void dropOldRows(PaneChange& change);

    PaneLimits limits_;
    std::deque<Row> rows_;
    int lineCount_ = 0;
    std::ptrdiff_t characterCount_ = 0;
};

/// The text as a pane shows it, where a line never breaks except where the model says: a
/// carriage return shows as the return arrow U+21B5 (in the common fonts, and easier to see
/// than its control picture), the other control characters as their control pictures
/// (U+2400 block). Unicode has no pictures for the C1 controls (U+0080..U+009F, which the
/// five bytes Windows-1252 leaves unassigned stand for); they show as the picture for
/// "substitute", U+2426.
std::u16string visibleText(const std::u16string& text);

}  // namespace app
