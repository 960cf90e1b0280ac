#include "help_window.h"

#include "win32_api.h"

#include "control_ids.h"
#include "help_text.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::help_window;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::wstring joinedHelpText() {
    std::string text;
    for (const std::string& line : app::helpTextLines())
        text += (text.empty() ? "" : "\r\n") + line;
    return widen(text);
}

HWND label(HWND parent, const figures::Placed& placed, int id, const figures::Font& font, int x = 0,
           int y = 0, DWORD style = SS_LEFT, const std::string& text = {}) {
    const figures::Rect r = placed.geometry;
    return createControl(parent, L"STATIC", widen(text.empty() ? placed.text : text),
                         style | SS_NOPREFIX, {x + r.x, y + r.y, r.width, r.height}, id, font);
}

}  // namespace

HelpWindow::HelpWindow(const std::string& homePageHost) : homePageHost_(homePageHost) {
    registerWindowClass(kHelpWindowClass, &HelpWindow::windowProc);
    const SIZE outer = outerSize(fig::kClientWidth, fig::kClientHeight, kStyle, false);
    window_ = ::CreateWindowExW(0, kHelpWindowClass, widen(fig::kTitle).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    build();
    built_ = true;
}

HelpWindow::~HelpWindow() {
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void HelpWindow::build() {
    createControl(window_, L"BUTTON", widen(fig::kCloseButton.text), BS_PUSHBUTTON | WS_TABSTOP,
                  fig::kCloseButton.geometry, kIdHelpClose, figures::kHeadingFont);
    HWND text = createControl(
        window_, L"EDIT", joinedHelpText(),
        ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
        fig::kText.geometry, kIdHelpText, fig::kTextFont);
    ::SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
    label(window_, fig::kIssue, kIdHelpIssue, fig::kLabelFont);
    label(window_, fig::kContact, kIdHelpContact, fig::kLabelFont);
    int id = kIdHelpContactLines;
    for (const figures::Placed& line : fig::kContactLines)
        label(window_, line, id++, fig::kLabelFont);
    const figures::Rect panel = fig::kHomePagePanel.geometry;
    label(window_, fig::kHomePageCaption, kIdHelpHomePageCaption, fig::kCaptionFont, panel.x,
          panel.y, SS_CENTER | SS_NOTIFY);
    label(window_, fig::kHomePageUrl, kIdHelpHomePageUrl, figures::kHeadingFont, panel.x, panel.y,
          SS_CENTER | SS_NOTIFY, homePageHost_);
}

void HelpWindow::showAndRaise() {
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

void HelpWindow::openHomePage() {
    const std::wstring address = L"http://" + widen(homePageHost_);
    ::ShellExecuteW(window_, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT HelpWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == kIdHelpClose)
                ::ShowWindow(window_, SW_HIDE);
            else if ((id == kIdHelpHomePageCaption || id == kIdHelpHomePageUrl) &&
                     HIWORD(wParam) == STN_DBLCLK)
                openHomePage();
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // A double click on the panel around the link opens it too.
            const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
            const figures::Rect r = fig::kHomePagePanel.geometry;
            const RECT panel{r.x, r.y, r.x + r.width, r.y + r.height};
            if (::PtInRect(&panel, at))
                openHomePage();
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<HDC>(wParam);
            const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            if (id == kIdHelpText) {
                ::SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
            }
            const bool green = id >= kIdHelpContactLines;
            ::SetTextColor(dc, colorOf(green ? figures::kGreen : figures::kBlack));
            ::SetBkColor(dc, colorOf(fig::kBackground));
            return reinterpret_cast<LRESULT>(brushOf(fig::kBackground));
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brushOf(fig::kBackground));
            const figures::Rect r = fig::kHomePagePanel.geometry;
            RECT panel{r.x, r.y, r.x + r.width, r.y + r.height};
            ::DrawEdge(reinterpret_cast<HDC>(wParam), &panel, EDGE_RAISED, BF_RECT);
            return 1;
        }
        case WM_CLOSE:
            // Closing hides it; the main window owns it.
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK HelpWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<HelpWindow>(window, message, lParam);
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
