/*
 * Shows the archived runs in a list view and passes the user's actions to the model. The model's
 * calls return an error text, empty on success, which ends up in the line below the buttons. Most
 * actions finish in showRows, which rebuilds the list from the model's rows and restores the
 * selection by run id; the id travels in each item's lParam, and selectedRuns reads it back.
 * Opening is different: it fills a second window, made at first need and then reused, and leaves
 * the list as it is.
 */
#include "run_archive_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cwchar>

#include "control_ids.h"
#include "dialog_keys.h"
#include "note_dialog.h"
#include "run_comparison_window.h"
#include "run_view_window.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

namespace texts = app::run_archive_texts;
namespace figures = app::figures;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kClientWidth = 860;
constexpr int kClientHeight = 420;
constexpr figures::Font kFont{"Arial", 13};
constexpr figures::Rgb kBackground{240, 240, 240};
constexpr int kListY = 38, kListHeight = 300;
// The rows are stacked from these values: the buttons start at 38 + 300 + 8 = 346 and the note at
// 346 + 26 + 8 = 380, which leaves 40 of the 420 for it.
constexpr int kButtonY = kListY + kListHeight + 8, kButtonHeight = 26;
constexpr int kNoteY = kButtonY + kButtonHeight + 8;
// Per column of the list, as RunArchiveModel::columnTitles lists them.
// The note, last, takes the rest of the width.
constexpr int kColumnWidths[] = {50, 150, 130, 90, 150, 80};

HWND control(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
             figures::Rect rect, int id, DWORD extendedStyle = 0) {
    return createControl(parent, className, widen(text), style, rect, id, kFont, extendedStyle);
}

// GetWindowTextW also writes a closing NUL, hence the extra place; the resize to the returned
// count removes it, and an empty control gives an empty string.
std::wstring windowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(std::size_t(length) + 1, L'\0');
    text.resize(std::size_t(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

}  // namespace

RunArchiveWindow::RunArchiveWindow(std::filesystem::path archiveFile)
    : model_(std::move(archiveFile)) {
    registerWindowClass(kRunArchiveWindowClass, &RunArchiveWindow::windowProc);
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    // Made hidden and without an owner, so it does not stay above the main window as an owned one
    // would.
    window_ = ::CreateWindowExW(0, kRunArchiveWindowClass, widen(texts::kWindowTitle).c_str(),
                                kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr,
                                nullptr, ::GetModuleHandleW(nullptr), this);
    build();
    enableDialogKeys(window_);
    // Set last: until then windowProc sends messages to DefWindowProcW, since handle needs window_
    // and the controls.
    built_ = true;
}

RunArchiveWindow::~RunArchiveWindow() {
    // From here the messages that DestroyWindow causes go to DefWindowProcW and no longer reach an
    // object being taken down.
    built_ = false;
    runView_.reset();
    comparison_.reset();
    disableDialogKeys(window_);
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void RunArchiveWindow::build() {
    control(window_, L"STATIC", texts::kFilterLabel, SS_LEFT, {8, 11, 50, 18},
            kIdRunArchiveFilterLabel);
    HWND filter = control(window_, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL,
                          {60, 8, kClientWidth - 68, 22}, kIdRunArchiveFilter, WS_EX_CLIENTEDGE);
    ::SendMessageW(filter, EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(widen(texts::kFilterHint).c_str()));
    // LVS_SINGLESEL is left out because comparing, deleting and exporting take several runs.
    // LVS_SHOWSELALWAYS keeps the selection visible while the focus is in the filter or on a
    // button. The headers do not react to clicks, so the order stays the model's.
    list_ = control(window_, WC_LISTVIEWW, "",
                    WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                    {8, kListY, kClientWidth - 16, kListHeight}, kIdRunArchiveList);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const auto& titles = app::RunArchiveModel::columnTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        std::wstring title = widen(titles[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        // The index is held at the last width, so a title beyond the table is still valid: with
        // six widths, a seventh title (i = 6) uses entry 5 and starts with 80.
        column.cx = scaled(kColumnWidths[std::min<std::size_t>(i, std::size(kColumnWidths) - 1)]);
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list_, static_cast<int>(i), &column);
    }
    // For the last column this setting means the width that is left in the list, so it has to
    // follow the insertion of all the columns.
    ListView_SetColumnWidth(list_, static_cast<int>(titles.size()) - 1, LVSCW_AUTOSIZE_USEHEADER);
    const std::pair<const char*, int> buttons[] = {
        {texts::kOpen, kIdRunArchiveOpen},
        {texts::kEditNote, kIdRunArchiveEditNote},
        {texts::kDelete, kIdRunArchiveDelete},
        {texts::kExport, kIdRunArchiveExport},
    };
    int x = 8;
    for (const auto& [label, id] : buttons) {
        control(window_, L"BUTTON", label, WS_TABSTOP | BS_PUSHBUTTON,
                {x, kButtonY, 120, kButtonHeight}, id);
        x += 128;
    }
    // Shows the run count as well as errors and export results. SS_NOPREFIX shows an "&" as it is,
    // and SS_PATHELLIPSIS shortens a long path in the middle.
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
            {8, kNoteY, kClientWidth - 16, 18}, kIdRunArchiveNote);
}

void RunArchiveWindow::showAndRaise() {
    showRows(model_.refresh());
    // Centred once only, so that a window the user has moved stays where it was put.
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(list_);
}

// Fills the list from the model and shows `error`, or how many runs the list has. The runs
// chosen before stay chosen, so that a note edited or a filter typed does not lose them.
void RunArchiveWindow::showRows(const std::string& error) {
    // Must be read before the items are deleted. The ids come sorted, as the binary_search below
    // requires.
    const std::vector<std::int64_t> chosen = selectedRuns();
    ::SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    const auto& rows = model_.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const app::RunArchiveModel::Row& row = rows[r];
        const std::string cells[] = {
            std::to_string(row.id), row.date, row.port, row.role, row.frames, row.per, row.note};
        for (std::size_t c = 0; c < std::size(cells); ++c) {
            std::wstring text = widen(cells[c]);
            LVITEMW item{};
            // Only the item itself, column 0, can carry an lParam; for the other columns the mask
            // leaves the field unused.
            item.mask = LVIF_TEXT | (c == 0 ? LVIF_PARAM : 0);
            item.iItem = static_cast<int>(r);
            item.iSubItem = static_cast<int>(c);
            item.pszText = text.data();
            item.lParam = static_cast<LPARAM>(row.id);
            // With runs 3 and 7 chosen and a filter that leaves only 7, run 7 is selected again.
            // Run 3 is then forgotten, and widening the filter does not bring its selection back.
            if (c == 0 && std::binary_search(chosen.begin(), chosen.end(), row.id)) {
                item.mask |= LVIF_STATE;
                item.state = item.stateMask = LVIS_SELECTED;
            }
            // The item has to exist before its other columns can be set, so column 0 comes first
            // and inserts it.
            if (c == 0)
                ListView_InsertItem(list_, &item);
            else
                ListView_SetItem(list_, &item);
        }
    }
    ::SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
    ::SetDlgItemTextW(window_, kIdRunArchiveNote,
                      widen(error.empty() ? model_.listNote() : error).c_str());
}

std::vector<std::int64_t> RunArchiveWindow::selectedRuns() const {
    std::vector<std::int64_t> ids;
    // The search starts after the given index, so -1 includes item 0; a result of -1 ends it.
    for (int at = ListView_GetNextItem(list_, -1, LVNI_SELECTED); at >= 0;
         at = ListView_GetNextItem(list_, at, LVNI_SELECTED)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = at;
        if (ListView_GetItem(list_, &item))
            ids.push_back(static_cast<std::int64_t>(item.lParam));
    }
    // Oldest first: a comparison measures the later runs against the earlier.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// One run opens in the run view, two or more in the comparison. The target window is made only
// after the model has delivered, so an error neither creates nor changes one.
void RunArchiveWindow::openSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    std::string error;
    if (ids.size() == 1) {
        app::RunArchiveModel::RunView run;
        error = model_.open(ids.front(), run);
        if (error.empty()) {
            if (!runView_)
                runView_ = std::make_unique<RunViewWindow>();
            runView_->show(std::move(run));
        }
    } else {
        app::RunArchiveModel::Comparison comparison;
        error = model_.compare(ids, comparison);
        if (error.empty()) {
            if (!comparison_)
                comparison_ = std::make_unique<RunComparisonWindow>();
            comparison_->show(comparison);
        }
    }
    // Writes the line directly, since the rows have not changed. After a success the line keeps
    // its earlier text.
    if (!error.empty())
        ::SetDlgItemTextW(window_, kIdRunArchiveNote, widen(error).c_str());
}

void RunArchiveWindow::editNote() {
    const auto ids = selectedRuns();
    if (ids.size() != 1)
        return showRows(texts::kChooseOne);
    const std::optional<std::string> note =
        askForText(window_, texts::kNoteTitle, app::RunArchiveModel::notePrompt(ids.front()),
                   model_.noteOf(ids.front()));
    // No value means that nothing is to change. An empty text is still a value and reaches
    // setNote.
    if (note)
        showRows(model_.setNote(ids.front(), *note));
}

void RunArchiveWindow::deleteSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    // MB_DEFBUTTON2 makes "No" the default, so a stray Return deletes nothing.
    const int answer = ::MessageBoxW(
        window_, widen(app::RunArchiveModel::deleteQuestion(ids)).c_str(),
        widen(texts::kDeleteTitle).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES)
        showRows(model_.remove(ids));
}

void RunArchiveWindow::exportSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    // The formats offered depend on how many runs are chosen. The list must not be empty: front()
    // and the clamp below both rely on at least one entry.
    const auto choices = app::RunArchiveModel::exportChoices(ids.size());
    // The filter is pairs of NUL-ended strings, ended by an empty one.
    std::wstring filter;
    // One choice "CSV" with "*.csv" gives CSV, NUL, *.csv, NUL; the terminator behind c_str() is
    // the empty string that ends the list.
    for (const auto& choice : choices)
        filter += widen(choice.first.description) + L'\0' + widen(choice.first.pattern) + L'\0';
    const std::wstring extension = widen(choices.front().first.extension);
    const std::wstring title = widen(texts::kExportTitle);
    wchar_t path[MAX_PATH]{};
    OPENFILENAMEW dialog{};
    // The structure holds bare pointers, so filter, title, extension and path are locals that live
    // until the dialog returns.
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.c_str();
    // OFN_NOCHANGEDIR keeps browsing in the dialog from changing the program's current directory.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // FALSE stands for a cancel and also for a failed dialog; both end without a message.
    if (!::GetSaveFileNameW(&dialog))
        return;
    // nFilterIndex counts from 1, so 2 picks choices[1]; a 0 is raised to the first. The format
    // follows the chosen filter, not the extension typed.
    const std::size_t chosen = std::clamp<std::size_t>(dialog.nFilterIndex, 1, choices.size()) - 1;
    const std::filesystem::path file(path);
    const std::string error = model_.write(ids, choices[chosen].second, file);
    showRows(error.empty() ? app::RunArchiveModel::exportedNote(narrow(path)) : error);
}

void RunArchiveWindow::command(int id, int notification) {
    switch (id) {
        case kIdRunArchiveFilter:
            // Filters anew with each change of the text; the field's other notifications, such as
            // focus changes, are ignored.
            if (notification == EN_CHANGE)
                showRows(model_.setFilter(
                    narrow(windowText(::GetDlgItem(window_, kIdRunArchiveFilter)))));
            return;
        case IDOK:  // Return
        case kIdRunArchiveOpen:
            openSelected();
            return;
        case kIdRunArchiveEditNote:
            editNote();
            return;
        case kIdRunArchiveDelete:
            deleteSelected();
            return;
        case kIdRunArchiveExport:
            exportSelected();
            return;
        case IDCANCEL:  // Escape
            ::ShowWindow(window_, SW_HIDE);
            return;
        default:
            return;
    }
}

LRESULT RunArchiveWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
            if (header.idFrom == kIdRunArchiveList && header.code == NM_DBLCLK)
                openSelected();
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, colorOf(kBackground));
            return reinterpret_cast<LRESULT>(brushOf(kBackground));
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brushOf(kBackground));
            return 1;
        }
        // Hiding keeps the filter text and the selection for the next showing; the default
        // handling would destroy the window.
        case WM_CLOSE:
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK RunArchiveWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* self = windowObject<RunArchiveWindow>(window, message, lParam);
    // Without an object, or outside the span between build and destructor, the message gets the
    // default handling.
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
