/*
 * Lets the user choose a device for each COM port number. The window is made on the first
 * showAndRaise and afterwards only hidden and shown, so each showing reloads the fields and the
 * lists. A click on a list entry copies its device name into the field of the same row; accept
 * hands the field texts to the shared ComPortNames. Port numbers count from 1, while rows_ and the
 * control ids are offset from 0.
 */
#include "port_dialog.h"

#include "win32_api.h"

#include <dbt.h>

#include "control_ids.h"
#include "dialog_keys.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int kClientWidth = 420;
constexpr int kRowHeight = 182;
// Two rows of 182 and 48 for the buttons make 412. The factor 2 is fixed, so another port count
// needs a change here and in the list ids that handle checks.
constexpr int kClientHeight = 2 * kRowHeight + 48;
constexpr figures::Font kFont{"MS Shell Dlg 2", 13};

HWND control(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
             figures::Rect rect, int id = 0) {
    // Comparing with a std::wstring compares the characters; two plain pointers would compare
    // addresses.
    return createControl(parent, className, text, style, rect, id, kFont,
                         className == std::wstring(L"EDIT") || className == std::wstring(L"LISTBOX")
                             ? WS_EX_CLIENTEDGE
                             : 0);
}

}  // namespace

PortDialog::PortDialog(HWND owner, std::shared_ptr<ComPortNames> ports)
    : owner_(owner), ports_(std::move(ports)) {}

PortDialog::~PortDialog() {
    // Windows destroys an owned window together with its owner, so the handle may already be dead
    // here.
    if (window_ != nullptr && ::IsWindow(window_))
        ::DestroyWindow(window_);
}

void PortDialog::showAndRaise() {
    if (window_ == nullptr) {
        registerWindowClass(kPortDialogClass, &PortDialog::windowProc);
        const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
        window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kPortDialogClass, L"Schnittstellen",
                                    kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
                                    owner_, nullptr, ::GetModuleHandleW(nullptr), this);
        build();
        // Until this is set windowProc leaves messages to DefWindowProcW: handle uses window_,
        // which is assigned only when CreateWindowExW returns, and the rows, which build fills.
        built_ = true;
        enableDialogKeys(window_);
        centreOnScreen(window_);
    }
    // Puts back the kept choices, so text typed before a cancel does not reappear.
    for (int number = 1; number <= ComPortNames::kPortCount; ++number)
        ::SetWindowTextW(rows_[number - 1].field, widen(ports_->kept(number)).c_str());
    // Needed at each showing, because device changes are ignored while the dialog is hidden.
    refresh();
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    // The list first: a field's caret would blink (and wake the program) while nothing happens.
    ::SetFocus(rows_[0].list);
}

void PortDialog::build() {
    for (int number = 1; number <= ComPortNames::kPortCount; ++number)
        buildRow(number);
    const int y = kClientHeight - 36;
    control(window_, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
            {kClientWidth - 188, y, 84, 26}, IDOK);
    control(window_, L"BUTTON", L"Abbrechen", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
            {kClientWidth - 96, y, 84, 26}, IDCANCEL);
}

// Places one group of controls. For number 2, y is 8 + 182 = 190 and the box ends at 190 + 174 =
// 364, above the buttons at 376.
void PortDialog::buildRow(int number) {
    Row& row = rows_[number - 1];
    const int y = 8 + (number - 1) * kRowHeight;
    const std::wstring name = L"COM" + std::to_wstring(number);
    control(window_, L"BUTTON", name, BS_GROUPBOX | WS_GROUP,
            {8, y, kClientWidth - 16, kRowHeight - 8});
    // Without LBS_SORT the entries keep the order they are added in, which Row::devices relies on.
    // The ids of the lists must be consecutive, as handle turns an id back into a row by
    // subtraction.
    row.list = control(window_, L"LISTBOX", L"",
                       LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                       {20, y + 22, kClientWidth - 40, 72}, kIdPortList1 + number - 1);
    control(window_, L"STATIC", L"Gerät oder rfc2217://Host:Port:",
            SS_LEFT | SS_NOPREFIX | WS_GROUP, {20, y + 100, kClientWidth - 40, 16});
    row.field = control(window_, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP,
                        {20, y + 118, kClientWidth - 40, 22}, kIdPortField1 + number - 1);
    const std::wstring placeholder =
        L"leer: die " + std::to_wstring(number) + L". gefundene Schnittstelle";
    ::SendMessageW(row.field, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(placeholder.c_str()));
    // Asked once, when the row is built. The field stays editable all the same, and accept keeps
    // its text.
    if (ports_->givenOnCommandLine(number))
        control(window_, L"STATIC", L"Zurzeit gilt die Angabe auf der Kommandozeile.",
                SS_LEFT | SS_NOPREFIX | WS_GROUP, {20, y + 146, kClientWidth - 40, 16});
}

void PortDialog::refresh() {
    // One query serves all rows, so their lists show the same ports in the same order.
    const std::vector<comm::PortInfo> found = ports_->found();
    for (Row& row : rows_) {
        ::SendMessageW(row.list, LB_RESETCONTENT, 0, 0);
        row.devices.clear();
        for (const comm::PortInfo& port : found) {
            ::SendMessageW(row.list, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(widen(port.description()).c_str()));
            // Added in step with the list entry, so that a list index is also an index into
            // devices.
            row.devices.push_back(port.preferredName());
        }
        // This entry gets no device. Selecting it gives index 0 with devices.size() 0, and handle
        // then leaves the field alone.
        if (found.empty()) {
            ::SendMessageW(row.list, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(L"(keine serielle Schnittstelle gefunden)"));
        }
    }
}

void PortDialog::accept() {
    try {
        for (int number = 1; number <= ComPortNames::kPortCount; ++number) {
            HWND field = rows_[number - 1].field;
            // One place more than the length for the closing NUL, which the resize drops again:
            // "COM3" needs a buffer of 5, and GetWindowTextW returns 4.
            std::wstring text(std::size_t(::GetWindowTextLengthW(field)) + 1, L'\0');
            text.resize(std::size_t(::GetWindowTextW(field, text.data(), int(text.size()))));
            ports_->keep(number, narrow(text));
        }
    } catch (const std::exception& error) {
        ::MessageBoxW(window_, widen(error.what()).c_str(), L"kl550r", MB_OK | MB_ICONERROR);
        // Returning before the hide keeps the dialog open with the typed text, so that it can be
        // corrected.
        return;
    }
    ::ShowWindow(window_, SW_HIDE);
}

LRESULT PortDialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                accept();
            } else if (id == IDCANCEL) {
                ::ShowWindow(window_, SW_HIDE);
            } else if ((id == kIdPortList1 || id == kIdPortList2) &&
                       HIWORD(wParam) == LBN_SELCHANGE) {
                Row& row = rows_[std::size_t(id - kIdPortList1)];
                const LRESULT index = ::SendMessageW(row.list, LB_GETCURSEL, 0, 0);
                // LB_GETCURSEL gives a negative value when nothing is selected. The name only goes
                // into the field here; it is kept on OK.
                if (index >= 0 && std::size_t(index) < row.devices.size())
                    ::SetWindowTextW(row.field, widen(row.devices[std::size_t(index)]).c_str());
            }
            return 0;
        }
        // Windows sends DBT_DEVNODES_CHANGED to top-level windows without any registration. It
        // does not say what changed, hence the complete new list.
        case WM_DEVICECHANGE:
            // A port adapter came or went.
            if (wParam == DBT_DEVNODES_CHANGED && ::IsWindowVisible(window_))
                refresh();
            return TRUE;
        case WM_CTLCOLORSTATIC:
            ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
            // The returned brush fills behind the text, and SetBkColor gives the characters the
            // same background. It is a system brush and must not be deleted.
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        // The default handling would destroy the window, yet window_ would stay set and
        // showAndRaise would not make a new one.
        case WM_CLOSE:
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_DESTROY:
            // Done here and not in the destructor, so that it also happens when the owner's end
            // destroys the window.
            disableDialogKeys(window_);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK PortDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<PortDialog>(window, message, lParam);
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
