#include "main_window_layout.h"

#include "win32_api.h"

#include "control_ids.h"
#include "eval/link_test_texts.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::main_window;

const ControlFigure& figureOf(int id) {
    for (const ControlFigure& control : kMainWindowControls) {
        if (control.id == id)
            return control;
    }
    return kMainWindowControls[0];
}

HWND make(HWND window, int id, const wchar_t* className, DWORD style, const figures::Font& font,
          const std::string& text) {
    const ControlFigure& control = figureOf(id);
    return createControl(window, className, widen(text), style, control.clientRect(), id, font);
}

HWND make(HWND window, int id, const wchar_t* className, DWORD style, const figures::Font& font) {
    return make(window, id, className, style, font, figureOf(id).placed->text);
}

constexpr DWORD kRadio = BS_RADIOBUTTON | WS_CLIPSIBLINGS;
constexpr DWORD kGroup = BS_GROUPBOX | WS_CLIPSIBLINGS;

void buildPanes(HWND window, MainWindowControls& controls) {
    make(window, kIdTransmitHeading, L"STATIC", SS_LEFT, figures::kHeadingFont);
    make(window, kIdReceiveHeading, L"STATIC", SS_LEFT, figures::kHeadingFont);
    const DWORD pane = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL |
                       WS_BORDER | WS_DISABLED;
    // The transmit pane wraps its lines at its width; the receive pane scrolls sideways.
    controls.transmitPane = make(window, kIdTransmitPane, L"EDIT", pane, figures::kPaneFont, "");
    controls.receivePane =
        make(window, kIdReceivePane, L"EDIT", pane | ES_AUTOHSCROLL, figures::kPaneFont, "");
}

void buildPanel(HWND window, const std::string& homePageHost, MainWindowControls& controls) {
    // The buttons first: a group box drawn over them would hide them.
    make(window, kIdCom1, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    make(window, kIdCom2, L"BUTTON", kRadio, figures::kRadioFont);
    make(window, kIdConnect, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    HWND disconnect = make(window, kIdDisconnect, L"BUTTON", kRadio, figures::kRadioFont);
    ::SendMessageW(
        disconnect, WM_SETFONT,
        reinterpret_cast<WPARAM>(fontFor({"Arial", figures::kRadioFont.pixelSize, true})), FALSE);
    make(window, kIdAuto, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    make(window, kIdHand, L"BUTTON", kRadio, figures::kRadioFont);
    make(window, kIdRtsOff, L"BUTTON", kRadio | WS_GROUP | WS_DISABLED, figures::kRadioFont);
    make(window, kIdRtsOn, L"BUTTON", kRadio | WS_DISABLED, figures::kRadioFont);
    make(window, kIdRtsNote, L"STATIC", SS_LEFT, figures::kPinNoteFont);
    // The CTS indicator is a display: its group is disabled for good, as in the Qt window, and
    // a group box does not disable the buttons drawn over it, so they are disabled themselves.
    make(window, kIdCtsOff, L"BUTTON", kRadio | WS_GROUP | WS_DISABLED, figures::kRadioFont);
    make(window, kIdCtsOn, L"BUTTON", kRadio | WS_DISABLED, figures::kRadioFont);
    make(window, kIdCtsNote, L"STATIC", SS_LEFT | WS_DISABLED, figures::kPinNoteFont);
    for (int group :
         {kIdPortGroup, kIdConnectionGroup, kIdHandshakeGroup, kIdRtsGroup, kIdCtsGroup})
        make(window, group, L"BUTTON", kGroup, figures::kGroupFont);
    for (int group : {kIdRtsGroup, kIdCtsGroup})
        ::EnableWindow(::GetDlgItem(window, group), FALSE);

    controls.webAddress =
        make(window, kIdWebAddress, L"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOTIFY,
             figures::kGroupFont, homePageHost);
    // Drawn by the window (drawEndButton): a push button's text takes no colour of its own.
    make(window, kIdEndButton, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, figures::kHeadingFont);
    controls.info = make(window, kIdInfo, L"STATIC", SS_LEFT | SS_NOPREFIX, figures::kRadioFont);

    ::SendMessageW(::GetDlgItem(window, kIdAuto), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(::GetDlgItem(window, kIdRtsOff), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(::GetDlgItem(window, kIdCtsOn), BM_SETCHECK, BST_CHECKED, 0);
}

void buildStatusBar(HWND window, MainWindowControls& controls) {
    controls.statusBar = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, widen(fig::kStatusText).c_str(),
        // Its own height, not the one the control would pick for its font.
        WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, 0,
        fig::kClientHeight - fig::kStatusBarHeight, fig::kClientWidth, fig::kStatusBarHeight,
        window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdStatusBar)),
        ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(controls.statusBar, WM_SETFONT,
                   reinterpret_cast<WPARAM>(fontFor(figures::kBaseFont)), FALSE);
    ::SendMessageW(controls.statusBar, SB_SETMINHEIGHT, fig::kStatusBarHeight, 0);
    // The fixed text keeps the width it needs; a note takes all the rest.
    HDC dc = ::GetDC(controls.statusBar);
    ::SelectObject(dc, fontFor(figures::kBaseFont));
    const std::wstring text = widen(fig::kStatusText);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    ::ReleaseDC(controls.statusBar, dc);
    const int parts[] = {extent.cx + 16, -1};
    ::SendMessageW(controls.statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    ::SendMessageW(controls.statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

HMENU buildMainMenu() {
    HMENU bar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, kIdQuit, widen(fig::kQuit).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), widen(fig::kFileMenu).c_str());
    HMENU options = ::CreatePopupMenu();
    ::AppendMenuW(options, MF_STRING, kIdClearTransmit, widen(fig::kClearTransmit).c_str());
    ::AppendMenuW(options, MF_STRING, kIdClearReceive, widen(fig::kClearReceive).c_str());
    ::AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(options, MF_STRING, kIdLinkTest, widen(eval::link_texts::kMenuEntry).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(options),
                  widen(fig::kOptionsMenu).c_str());
    ::AppendMenuW(bar, MF_STRING, kIdBlankEntry, widen(fig::kBlankEntry).c_str());
    ::AppendMenuW(bar, MF_STRING, kIdHelp, widen(fig::kHelp).c_str());
    return bar;
}

MainWindowControls buildMainWindow(HWND window, const std::string& homePageHost) {
    MainWindowControls controls{};
    buildPanes(window, controls);
    buildPanel(window, homePageHost, controls);
    buildStatusBar(window, controls);
    return controls;
}

void paintMainWindow(HWND window, HDC dc) {
    RECT client{};
    ::GetClientRect(window, &client);
    ::FillRect(dc, &client, brushOf(fig::kBackground));
    const auto rectOf = [](figures::Rect r, int x = 0, int y = 0) {
        return RECT{x + r.x, y + r.y, x + r.x + r.width, y + r.y + r.height};
    };
    RECT panel = rectOf(fig::kPanel.geometry);
    ::DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    const int x = fig::kPanel.geometry.x;
    const int y = fig::kPanel.geometry.y;
    RECT separator = rectOf(fig::kSeparator.geometry, x, y);
    ::FillRect(dc, &separator, brushOf(figures::kGrey));
    RECT address = rectOf(fig::kWebAddress.geometry, x, y);
    ::InflateRect(&address, 1, 1);
    ::DrawEdge(dc, &address, EDGE_RAISED, BF_RECT);
}

void drawEndButton(const DRAWITEMSTRUCT& item) {
    RECT rect = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    ::DrawFrameControl(item.hDC, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    wchar_t text[32]{};
    ::GetWindowTextW(item.hwndItem, text, 32);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, colorOf(figures::kRed));
    HGDIOBJ previous = ::SelectObject(item.hDC, fontFor(figures::kHeadingFont));
    if (pushed)
        ::OffsetRect(&rect, 1, 1);
    ::DrawTextW(item.hDC, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(item.hDC, previous);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = item.rcItem;
        ::InflateRect(&focus, -4, -4);
        ::DrawFocusRect(item.hDC, &focus);
    }
}

COLORREF textColorOf(int id) {
    switch (id) {
        case kIdTransmitHeading:
        case kIdReceiveHeading:
        case kIdEndButton:
            return colorOf(figures::kRed);
        case kIdPortGroup:
        case kIdConnectionGroup:
        case kIdHandshakeGroup:
        case kIdRtsGroup:
        case kIdCtsGroup:
            return colorOf(figures::kNavy);
        case kIdCom1:
        case kIdCom2:
        case kIdConnect:
        case kIdDisconnect:
        case kIdAuto:
        case kIdHand:
        case kIdRtsOff:
        case kIdRtsOn:
        case kIdCtsOff:
        case kIdCtsOn:
            return colorOf(figures::kMaroon);
        case kIdWebAddress:
            return colorOf(figures::kGreen);
        case kIdInfo:
            return colorOf(figures::kPurple);
        default:
            return colorOf(figures::kBlack);
    }
}

}  // namespace win32app
