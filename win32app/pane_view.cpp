#include "pane_view.h"

#include "win32_api.h"

#include <numeric>

#include "wide_text.h"

namespace win32app {

PaneView::PaneView(HWND edit, app::PaneLimits limits, TypedHandler typed)
    : edit_(edit), text_(limits), typed_(std::move(typed)) {
    // The pane's own limits bound the text, not the control's default of 30,000 characters.
    ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    if (typed_)
        ::SetWindowSubclass(edit_, &PaneView::editProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void PaneView::addCharacter(char16_t character) {
    show(text_.addCharacter(character));
}

void PaneView::addCharacters(const std::u16string& characters) {
    show(text_.addCharacters(characters));
}

void PaneView::appendLine(const std::u16string& line) {
    show(text_.appendLine(line));
}

void PaneView::clear() {
    text_.clear();
    rowLengths_.clear();
    ::SetWindowTextW(edit_, L"");
}

void PaneView::show(const app::PaneChange& change) {
    std::wstring added;
    for (const app::PanePiece& piece : change.pieces) {
        if (piece.newRow) {
            // The control starts with no row; the first row takes over its empty text.
            if (!rowLengths_.empty()) {
                added += L"\r\n";
                rowLengths_.back() += 2;
            }
            rowLengths_.push_back(0);
        }
        const std::wstring shown = widen(app::visibleText(piece.text));
        added += shown;
        rowLengths_.back() += int(shown.size());
    }
    const int length = ::GetWindowTextLengthW(edit_);
    ::SendMessageW(edit_, EM_SETSEL, length, length);
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    if (change.droppedRows > 0) {
        const auto end = rowLengths_.begin() + change.droppedRows;
        const int dropped = std::accumulate(rowLengths_.begin(), end, 0);
        rowLengths_.erase(rowLengths_.begin(), end);
        ::SendMessageW(edit_, EM_SETSEL, 0, dropped);
        ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        const int newLength = ::GetWindowTextLengthW(edit_);
        ::SendMessageW(edit_, EM_SETSEL, newLength, newLength);
    }
    ::SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

LRESULT CALLBACK PaneView::editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR /*id*/, DWORD_PTR self) {
    auto* view = reinterpret_cast<PaneView*>(self);
    if (message == WM_CHAR) {
        const auto unit = static_cast<char16_t>(wParam);
        if (unit >= 0xD800 && unit < 0xDC00) {
            view->highSurrogate_ = unit;
            return 0;
        }
        char32_t character = unit;
        if (unit >= 0xDC00 && unit < 0xE000 && view->highSurrogate_ != 0)
            character = 0x10000 + ((char32_t(view->highSurrogate_) - 0xD800) << 10) +
                        (char32_t(unit) - 0xDC00);
        view->highSurrogate_ = 0;
        view->typed_(character);
        return 0;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace win32app
