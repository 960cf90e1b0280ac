/*
 * Builds a resizable help window from controls placed by fixed figures and answers its messages.
 * The constructor creates the window, then the controls and their tooltips, and only then sets
 * built_, which lets windowProc pass messages on to handle(). From then on each size change runs
 * through layOut(), which works out the places anew from the figures and the difference to the
 * first client size. homePagePanel() is the one source for the panel's rectangle: drawing, double
 * clicks, tooltip and labels take it from there.
 */
#include "help_window.h"

#include "win32_api.h"

#include <algorithm>

#include "control_ids.h"
#include "help_text.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::help_window;

constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;

// An edit control breaks lines at CR LF, not at a lone LF. The break goes in front of a line once
// there is text, so the result does not end with one.
std::wstring joinedHelpText() {
    std::string text;
    for (const std::string& line : app::helpTextLines())
        text += (text.empty() ? "" : "\r\n") + line;
    return widen(text);
}

// An empty `text` means the text of the figure itself. `x` and `y` are the corner that the
// figure's place is counted from: 0, 0 for the window, the panel's corner for the labels inside
// it. SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
HWND label(HWND parent, const figures::Placed& placed, int id, const figures::Font& font, int x = 0,
           int y = 0, DWORD style = SS_LEFT, const std::string& text = {}) {
    const figures::Rect r = placed.geometry;
    return createControl(parent, L"STATIC", widen(text.empty() ? placed.text : text),
                         style | SS_NOPREFIX, {x + r.x, y + r.y, r.width, r.height}, id, font);
}

// The help text takes arrows and characters but leaves Tab, Return and Escape to the window
// (next control, close); no DLGC_HASSETSEL, so that moving into it selects nothing.
LRESULT CALLBACK helpTextProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR /*id*/, DWORD_PTR /*data*/) {
    // The answer replaces the edit control's own. A multiline edit would ask for all keys, and Tab
    // and Return would then no longer reach the dialog handling.
    if (message == WM_GETDLGCODE)
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // The default handling runs first because the edit control creates its caret on WM_SETFOCUS;
    // before that there would be none to hide.
    const LRESULT result = ::DefSubclassProc(edit, message, wParam, lParam);
    // Nothing is typed here: no blinking caret to wake the program while it is read.
    if (message == WM_SETFOCUS)
        ::HideCaret(edit);
    return result;
}

void moveControl(HWND window, int id, int x, int y, int width, int height) {
    ::SetWindowPos(::GetDlgItem(window, id), nullptr, x, y, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// The width a label needs for its text, at least its figure's.
int widthFor(HWND control, int figureWidth) {
    // Measures at most 127 characters, as the buffer also holds the closing zero; a longer text
    // would be measured too short.
    wchar_t text[128]{};
    const int length = ::GetWindowTextW(control, text, 128);
    HDC dc = ::GetDC(control);
    // A fresh device context has the system font, so the control's own font is selected for the
    // measurement and the former one put back before the release.
    HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text, length, &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    // Two pixels are spare. With a figure of 70, a text 85 wide gives 87, and one 40 wide gives
    // 70.
    return std::max(figureWidth, int(extent.cx) + 2);
}

}  // namespace

HelpWindow::HelpWindow(const std::string& homePageHost, HWND returnTo)
    : homePageHost_(homePageHost), returnTo_(returnTo) {
    registerWindowClass(kHelpWindowClass, &HelpWindow::windowProc);
    const SIZE outer = outerSize(fig::kClientWidth, fig::kClientHeight, kStyle, false);
    window_ = ::CreateWindowExW(0, kHelpWindowClass, widen(fig::kTitle).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    // While built_ is false, windowProc leaves all messages to DefWindowProcW, so none sent during
    // creation reaches a half-built window.
    build();
    built_ = true;
    enableDialogKeys(window_);
}

HelpWindow::~HelpWindow() {
    // The handle leaves the set before the window is destroyed, as Windows may give the same value
    // to a later window.
    disableDialogKeys(window_);
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void HelpWindow::build() {
    // Tab order: o.k., the text, the home-page link.
    createControl(window_, L"BUTTON", widen(fig::kCloseButton.text),
                  BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, fig::kCloseButton.geometry,
                  kIdHelpClose, figures::kHeadingFont);
    // WS_GROUP makes the text a group of its own, so that the arrow keys do not move from the
    // button into it. The Tab order is the order of creation; moving these calls changes it.
    HWND text = createControl(window_, L"EDIT", joinedHelpText(),
                              ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER |
                                  WS_TABSTOP | WS_GROUP,
                              fig::kText.geometry, kIdHelpText, fig::kTextFont);
    ::SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(text, &helpTextProc, 1, 0);
    // One line, as wide as its text needs ("Stand 2026" would wrap in its figure's width).
    HWND issue = label(window_, fig::kIssue, kIdHelpIssue, fig::kLabelFont, 0, 0,
                       SS_LEFTNOWORDWRAP | WS_GROUP);
    // The width is measured from the finished control in pixels, so the figure's width is scaled
    // before the two are compared. The height stays that of the figure.
    const figures::Rect issueRect = fig::kIssue.geometry;
    ::SetWindowPos(issue, nullptr, 0, 0, widthFor(issue, scaled(issueRect.width)),
                   scaled(issueRect.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    label(window_, fig::kContact, kIdHelpContact, fig::kLabelFont);
    // The address lines take consecutive ids from here on. layOut() counts them in the same order,
    // and the text colour in handle() depends on these ids too.
    int id = kIdHelpContactLines;
    for (const figures::Placed& line : fig::kContactLines)
        label(window_, line, id++, fig::kLabelFont);
    const figures::Rect panel = fig::kHomePagePanel.geometry;
    // SS_NOTIFY makes a static control report double clicks to its parent as STN_DBLCLK; without
    // it handle() would get no WM_COMMAND for the label.
    label(window_, fig::kHomePageCaption, kIdHelpHomePageCaption, fig::kCaptionFont, panel.x,
          panel.y, SS_CENTER | SS_NOTIFY);
    label(window_, fig::kHomePageUrl, kIdHelpHomePageUrl, figures::kHeadingFont, panel.x, panel.y,
          SS_CENTER | SS_NOTIFY | WS_TABSTOP, homePageHost_);
    buildHints();
}

void HelpWindow::buildHints() {
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    // All three tools show this one string; being static, it outlives the window and its tooltip.
    static const std::wstring hint = widen(figures::kHomePageHint);
    for (int id : {kIdHelpHomePageCaption, kIdHelpHomePageUrl}) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // TTF_IDISHWND says that uId is the handle of a control, so the tool covers that control
        // wherever it moves. TTF_SUBCLASS lets the tooltip watch the mouse messages itself, with
        // no relaying from the window procedure.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(window_, id));
        tool.lpszText = const_cast<wchar_t*>(hint.c_str());
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // The panel around the labels is the window's own area: a tool of its rectangle.
    TOOLINFOW panel{};
    panel.cbSize = sizeof(panel);
    panel.uFlags = TTF_SUBCLASS;
    panel.hwnd = window_;
    // This tool is named by window_ and the number 1. layOut() uses the same pair to move the
    // rectangle, so both must change together.
    panel.uId = 1;
    panel.rect = homePagePanel();
    panel.lpszText = const_cast<wchar_t*>(hint.c_str());
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&panel));
}

// Keeps the panel at a fixed distance from the right and bottom edges of the client area. If the
// client area is 40 pixels wider and 25 higher than at first, the panel lies 40 further right and
// 25 lower, in its old size.
RECT HelpWindow::homePagePanel() const {
    const figures::Rect r = scaled(fig::kHomePagePanel.geometry);
    RECT client{};
    ::GetClientRect(window_, &client);
    const int x = r.x + (client.right - scaled(fig::kClientWidth));
    const int y = r.y + (client.bottom - scaled(fig::kClientHeight));
    return {x, y, x + r.width, y + r.height};
}

// `width` and `height` are client sizes in pixels. What they have beyond the scaled first size
// goes into dx and dy; each place is worked out from the figures, not from the last place, so
// rounding does not add up over many resizes.
void HelpWindow::layOut(int width, int height) {
    const int dx = width - scaled(fig::kClientWidth);
    const int dy = height - scaled(fig::kClientHeight);
    const figures::Rect text = scaled(fig::kText.geometry);
    moveControl(window_, kIdHelpText, text.x, text.y, text.width + dx, text.height + dy);
    const figures::Rect close = scaled(fig::kCloseButton.geometry);
    // The button gets wider with the window but keeps its height; it only moves down.
    moveControl(window_, kIdHelpClose, close.x, close.y + dy, close.width + dx, close.height);
    // The labels under the text move down with the bottom edge; the home-page panel goes to
    // the right with the right edge.
    const auto shift = [this, dy](int id, const figures::Placed& placed) {
        ::SetWindowPos(::GetDlgItem(window_, id), nullptr, scaled(placed.geometry.x),
                       scaled(placed.geometry.y) + dy, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    shift(kIdHelpIssue, fig::kIssue);
    shift(kIdHelpContact, fig::kContact);
    int id = kIdHelpContactLines;
    for (const figures::Placed& line : fig::kContactLines)
        shift(id++, line);
    // The window already has its new size here, so the panel is read after the change. The places
    // of the two labels are counted from its corner.
    const RECT panel = homePagePanel();
    ::SetWindowPos(::GetDlgItem(window_, kIdHelpHomePageCaption), nullptr,
                   panel.left + scaled(fig::kHomePageCaption.geometry.x),
                   panel.top + scaled(fig::kHomePageCaption.geometry.y), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(::GetDlgItem(window_, kIdHelpHomePageUrl), nullptr,
                   panel.left + scaled(fig::kHomePageUrl.geometry.x),
                   panel.top + scaled(fig::kHomePageUrl.geometry.y), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A tool given by a rectangle does not follow the layout by itself, unlike the two label
    // tools, so it is told the new rectangle.
    if (tooltip_ != nullptr) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = window_;
        tool.uId = 1;
        tool.rect = panel;
        ::SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::InvalidateRect(window_, nullptr, TRUE);
}

void HelpWindow::showAndRaise() {
    // Centres only once; later the window opens where the user left it.
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    // Each time it is shown, the keys go to o.k., first in the Tab order.
    ::SetFocus(::GetDlgItem(window_, kIdHelpClose));
}

void HelpWindow::hide() {
    // Asked before the window is hidden, because hiding changes the active window. If another
    // window was active, it is left in front.
    const bool wasActive = ::GetActiveWindow() == window_;
    ::ShowWindow(window_, SW_HIDE);
    // Without an owner, Windows may activate no window at all, and the keys would go nowhere.
    if (wasActive && returnTo_ != nullptr && ::IsWindowVisible(returnTo_))
        ::SetForegroundWindow(returnTo_);
}

void HelpWindow::openHomePage() {
    const std::wstring address = L"http://" + widen(homePageHost_);
    ::ShellExecuteW(window_, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT HelpWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The button sends its own id, while the dialog keys send IDCANCEL for Escape and,
            // without a default button, IDOK for Return. All three lead to the same hiding.
            if (id == kIdHelpClose || id == IDOK || id == IDCANCEL)
                hide();
            else if ((id == kIdHelpHomePageCaption || id == kIdHelpHomePageUrl) &&
                     HIWORD(wParam) == STN_DBLCLK)
                openHomePage();
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // A double click on the panel around the link opens it too.
            const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
            // The mouse position comes in client coordinates, as does the panel. Its two halves
            // are read as signed 16-bit numbers, since a coordinate can be negative.
            const RECT panel = homePagePanel();
            if (::PtInRect(&panel, at))
                openHomePage();
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<HDC>(wParam);
            const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC like a label,
            // so it is told apart by its id and gets white paper.
            if (id == kIdHelpText) {
                ::SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
            }
            // Green goes to the ids from kIdHelpContactLines upwards, black to those below; a new
            // label's id thus also sets its colour.
            const bool green = id >= kIdHelpContactLines;
            ::SetTextColor(dc, colorOf(green ? figures::kGreen : figures::kBlack));
            ::SetBkColor(dc, colorOf(fig::kBackground));
            return reinterpret_cast<LRESULT>(brushOf(fig::kBackground));
        }
        case WM_ERASEBKGND: {
            // The panel has no control of its own; its raised edge is drawn into the background
            // after the fill, which would otherwise cover it. The 1 returned tells Windows that
            // the erasing is done.
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brushOf(fig::kBackground));
            RECT panel = homePagePanel();
            ::DrawEdge(reinterpret_cast<HDC>(wParam), &panel, EDGE_RAISED, BF_RECT);
            return 1;
        }
        case WM_SIZE:
            // A minimized window reports a client area of 0 by 0, which would lay the controls out
            // with negative sizes.
            if (wParam != SIZE_MINIMIZED)
                layOut(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_GETMINMAXINFO: {
            // No smaller than it opens.
            const SIZE outer = outerSize(fig::kClientWidth, fig::kClientHeight, kStyle, false);
            // Windows wants the outer size with frame and caption here, not the client size.
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {outer.cx, outer.cy};
            return 0;
        }
        case WM_ACTIVATE:
            // True means that the focus has been set; the default handling would then move it to
            // the window itself. On deactivation the result is false and the default handling
            // runs.
            if (focus_.activate(window_, wParam, ::GetDlgItem(window_, kIdHelpClose)))
                return 0;
            return ::DefWindowProcW(window_, message, wParam, lParam);
        case WM_CLOSE:
            // Closing hides it; the main window owns it.
            hide();
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK HelpWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<HelpWindow>(window, message, lParam);
    // Messages may come before the object is tied to the window or before its controls exist; both
    // go to the default handling.
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
