#include "pane_view.h"

#include "win32_api.h"

#include <algorithm>
#include <numeric>

#include "wide_text.h"

namespace win32app {

namespace {

constexpr UINT_PTR kSubclassId = 1;

struct Selection {
    int start = 0;
    int end = 0;
};

Selection selectionOf(HWND edit) {
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return {int(start), int(end)};
}

}  // namespace

PaneView::PaneView(HWND edit, app::PaneLimits limits, TypedHandler typed)
    : edit_(edit), text_(limits), typed_(std::move(typed)) {
    // The pane's own limits bound the text, not the control's default of 30,000 characters.
    ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(edit_, &PaneView::editProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

PaneView::~PaneView() {
    ::RemoveWindowSubclass(edit_, &PaneView::editProc, kSubclassId);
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
    // A selection the user made stays, and so does the part of the text in view; otherwise
    // the caret follows the end, and the view with it.
    const Selection selection = selectionOf(edit_);
    const bool keepSelection = selection.start != selection.end;
    const int firstVisible =
        keepSelection ? int(::SendMessageW(edit_, EM_LINEINDEX,
                                           ::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0), 0))
                      : 0;
    // Kept, the view would jump to the end and back: it is drawn once, when it is back.
    if (keepSelection)
        ::SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
    const int length = ::GetWindowTextLengthW(edit_);
    ::SendMessageW(edit_, EM_SETSEL, length, length);
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    int dropped = 0;
    if (change.droppedRows > 0) {
        const auto end = rowLengths_.begin() + change.droppedRows;
        dropped = std::accumulate(rowLengths_.begin(), end, 0);
        rowLengths_.erase(rowLengths_.begin(), end);
        cutStart(dropped);
    }
    if (keepSelection) {
        ::SendMessageW(edit_, EM_SETSEL, std::max(0, selection.start - dropped),
                       std::max(0, selection.end - dropped));
        const LRESULT wanted =
            ::SendMessageW(edit_, EM_LINEFROMCHAR, std::max(0, firstVisible - dropped), 0);
        const LRESULT now = ::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(edit_, EM_LINESCROLL, 0, wanted - now);
        ::SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(edit_, nullptr, TRUE);
    } else {
        const int newLength = ::GetWindowTextLengthW(edit_);
        ::SendMessageW(edit_, EM_SETSEL, newLength, newLength);
        ::SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    }
}

void PaneView::cutStart(int characters) {
    ::SendMessageW(edit_, EM_SETSEL, 0, characters);
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

// What the dialog keys leave to the pane: arrows and characters always; in the transmit pane
// every other key too (Return and Escape are typed), except Tab, which moves the focus on.
// No DLGC_HASSETSEL: moving into a pane must not select its whole text.
LRESULT PaneView::dialogCode(const MSG* message) const {
    const LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (!typed_)
        return code;
    const bool tab =
        message != nullptr && message->message == WM_KEYDOWN && message->wParam == VK_TAB;
    return tab ? code : code | DLGC_WANTALLKEYS;
}

void PaneView::typed(char16_t unit) {
    if (unit == u'\t')
        return;  // Tab only ever moves the focus.
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate_ = unit;
        return;
    }
    char32_t character = unit;
    if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate_ != 0)
        character =
            0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
    highSurrogate_ = 0;
    typed_(character);
}

LRESULT CALLBACK PaneView::editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR /*id*/, DWORD_PTR self) {
    auto* view = reinterpret_cast<PaneView*>(self);
    switch (message) {
        case WM_GETDLGCODE:
            return view->dialogCode(reinterpret_cast<const MSG*>(lParam));
        case WM_CHAR:
            if (!view->typed_)
                break;
            view->typed(static_cast<char16_t>(wParam));
            return 0;
        case WM_SETFOCUS: {
            // No caret: the panes are not edited (typed text shows at the end), and a blinking
            // caret would wake the program twice a second while nothing happens.
            const LRESULT result = ::DefSubclassProc(edit, message, wParam, lParam);
            ::HideCaret(edit);
            return result;
        }
        default:
            break;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace win32app
