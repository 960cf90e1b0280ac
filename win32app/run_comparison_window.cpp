/*
 * Shows a comparison of runs as a table, the figures in the first column and the runs beside it.
 * The constructor makes the window hidden and the table without columns; each show empties the
 * table, builds columns and rows from the given comparison and brings the window forward. Nothing
 * of the comparison is kept afterwards: the list view holds its own copy of the texts.
 */
#include "run_comparison_window.h"

#include <commctrl.h>

#include "control_ids.h"
#include "dialog_keys.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 520;
constexpr app::figures::Font kFont{"Arial", 13};
constexpr int kFigureColumnWidth = 240;
constexpr int kRunColumnWidth = 110;

}  // namespace

RunComparisonWindow::RunComparisonWindow() {
    registerWindowClass(kRunComparisonWindowClass, &RunComparisonWindow::windowProc);
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    window_ = ::CreateWindowExW(0, kRunComparisonWindowClass,
                                widen(app::run_archive_texts::kComparisonTitle).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    table_ =
        createControl(window_, WC_LISTVIEWW, L"",
                      WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                      {8, 8, kClientWidth - 16, kClientHeight - 16}, kIdRunComparisonTable, kFont);
    ListView_SetExtendedListViewStyle(table_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    enableDialogKeys(window_);
    // handle works with window_, which is set only when CreateWindowExW has returned, so messages
    // before this point get the default handling.
    built_ = true;
}

RunComparisonWindow::~RunComparisonWindow() {
    // Cleared first, so that the messages sent by DestroyWindow no longer reach handle.
    built_ = false;
    disableDialogKeys(window_);
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void RunComparisonWindow::show(const app::RunArchiveModel::Comparison& comparison) {
    ::SendMessageW(table_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(table_);
    // The number of columns changes with the number of runs, so the old ones go too. Deleting
    // index 0 moves the rest down, and the call fails when none is left.
    while (ListView_DeleteColumn(table_, 0) != FALSE) {
    }
    for (std::size_t c = 0; c < comparison.columns.size(); ++c) {
        std::wstring title = widen(comparison.columns[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        // A list view keeps its first column left-aligned in any case; right alignment puts the
        // values of the runs under each other.
        column.fmt = c == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
        column.pszText = title.data();
        column.cx = scaled(c == 0 ? kFigureColumnWidth : kRunColumnWidth);
        column.iSubItem = static_cast<int>(c);
        ListView_InsertColumn(table_, static_cast<int>(c), &column);
    }
    for (std::size_t r = 0; r < comparison.rows.size(); ++r) {
        const auto& cells = comparison.rows[r];
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::wstring text = widen(cells[c]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            item.iSubItem = static_cast<int>(c);
            item.pszText = text.data();
            // Column 0 inserts the item; the other cells can only be set on an item that exists.
            if (c == 0)
                ListView_InsertItem(table_, &item);
            else
                ListView_SetItem(table_, &item);
        }
    }
    ::SendMessageW(table_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(table_, nullptr, TRUE);
    // Later calls leave the window where the user has moved it.
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

LRESULT RunComparisonWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Escape arrives as IDCANCEL. Other commands, Return's among them, are swallowed, as
            // there is nothing here to confirm.
            if (LOWORD(wParam) == IDCANCEL)
                ::ShowWindow(window_, SW_HIDE);
            return 0;
        // The window must outlive a close, because show uses the same window and table again.
        case WM_CLOSE:
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK RunComparisonWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    auto* self = windowObject<RunComparisonWindow>(window, message, lParam);
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
