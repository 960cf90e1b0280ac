/*
 * Fills a virtual list view with frame records that belong to the caller. The list holds only a
 * row count, set by changed(), and asks for text through LVN_GETDISPINFOW, which the parent window
 * has to pass on to notify(). The records are read through the pointer given to show(), so the
 * vector must outlive its display, and changed() must follow each growth.
 */
#include "frame_table_view.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "eval/link_test_texts.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

namespace texts = eval::link_texts;
constexpr app::figures::Font kFont{"Arial", 13};

}  // namespace

FrameTableView::FrameTableView(HWND parent, RECT rect, int id) : id_(id) {
    window_ = createControl(
        parent, WC_LISTVIEWW, L"",
        WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
        {int(rect.left), int(rect.top), int(rect.right - rect.left), int(rect.bottom - rect.top)},
        id, kFont);
    ListView_SetExtendedListViewStyle(window_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const int widths[texts::kFrameColumnCount] = {80, 130, 110, 120, 140, 100};
    for (std::size_t i = 0; i < texts::kFrameColumnCount; ++i) {
        std::wstring title = widen(texts::kFrameColumns[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = scaled(widths[i]);
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(window_, static_cast<int>(i), &column);
    }
}

void FrameTableView::show(const std::vector<eval::FrameRecord>* frames) {
    frames_ = frames;
    changed();
}

void FrameTableView::changed() {
    const int rows =
        frames_ ? static_cast<int>(std::min<std::size_t>(frames_->size(), INT_MAX)) : 0;
    // The two flags keep the scroll position and stop the list from redrawing itself; the
    // invalidation below redraws it once without erasing.
    ListView_SetItemCountEx(window_, rows, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    ::InvalidateRect(window_, nullptr, FALSE);
}

bool FrameTableView::notify(const NMHDR& header) {
    if (header.idFrom != UINT_PTR(id_) || header.code != LVN_GETDISPINFOW)
        return false;
    auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
    const auto row = static_cast<std::size_t>(info.item.iItem);
    // The list may still ask for a row that the vector no longer has, so the row is checked here;
    // the cell then stays as it is.
    if ((info.item.mask & LVIF_TEXT) == 0 || frames_ == nullptr || row >= frames_->size())
        return true;
    cellText_ =
        widen(texts::frameCell((*frames_)[row], static_cast<std::size_t>(info.item.iSubItem)));
    info.item.pszText = cellText_.data();
    return true;
}

}  // namespace win32app
