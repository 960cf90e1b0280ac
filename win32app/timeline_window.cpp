/*
 * Hosts the timeline: a canvas on the left, a panel of measurements on the right, and buttons to
 * pause, reset and export. Input becomes calls on the controller, which is given this window as
 * its view and so can set texts, show measurements and ask for a redraw; painting reads the
 * controller's scene. One window procedure serves the frame and another the canvas, and both leave
 * messages to the default handling until controller_ exists. build() creates the controls without
 * real positions, and layout() gives them theirs, again on each resize.
 */
#include "timeline_window.h"

#include "win32_api.h"

#include <commdlg.h>
#include <windowsx.h>

#include <cwchar>
#include <filesystem>
#include <stdexcept>

#include "control_ids.h"
#include "dialog_keys.h"
#include "png_writer.h"
#include "timeline_painter.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace texts = app::timeline_texts;
namespace figures = app::figures;

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kClientWidth = 1200;
constexpr int kClientHeight = 560;
constexpr figures::Font kFont{"Arial", 13};
constexpr figures::Font kGroupFont{"Arial", 13, true};
// Figures at 96 dpi, scaled.
constexpr int kMargin = 8;
constexpr int kButtonHeight = 26;
constexpr int kLineHeight = 18;
// Holds the name column and up to six cells: 10 + 150 + 6 * 50 = 460. A seventh would end at 510,
// outside the panel.
constexpr int kPanelWidth = 480;
constexpr int kNameWidth = 150;
constexpr int kCellWidth = 50;
constexpr int kHeaderHeight = 18;
constexpr int kSeriesHeight = 34;
constexpr int kCountersHeight = 170;
constexpr int kMinCanvasWidth = 640;
constexpr int kMinCanvasHeight = 240;
constexpr int kWheelNotch = WHEEL_DELTA;

// The 10 by 10 size is only a placeholder; layout() moves the control to where it belongs, so a
// new control also needs a place() call there.
HWND control(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id,
             const figures::Font& font = kFont) {
    return createControl(parent, className, widen(text), style, {0, 0, 10, 10}, id, font);
}

// Widths and heights are held to at least 1, as a small window can make the computed ones zero or
// negative.
void place(HWND parent, int id, int x, int y, int width, int height) {
    ::MoveWindow(::GetDlgItem(parent, id), x, y, std::max(width, 1), std::max(height, 1), TRUE);
}

// Sets a control's text only when it changed, so that a read-out that stays does not flicker.
void setText(HWND control, const std::string& utf8) {
    const std::wstring wanted = widen(utf8);
    // One more than the length makes room for the terminator, and the resize then trims to what
    // was really copied, so the comparison sees no trailing NUL.
    const int length = ::GetWindowTextLengthW(control);
    std::wstring current(std::size_t(length) + 1, L'\0');
    current.resize(std::size_t(::GetWindowTextW(control, current.data(), length + 1)));
    if (current != wanted)
        ::SetWindowTextW(control, wanted.c_str());
}

void registerCanvasClass(WNDPROC procedure) {
    // The static initialiser runs on the first call only, so a different procedure passed later
    // would be ignored.
    static const bool registered = [procedure] {
        // The background brush stays null, which leaves the canvas to its own painting.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_CROSS);
        windowClass.lpszClassName = kTimelineCanvasClass;
        ::RegisterClassExW(&windowClass);
        return true;
    }();
    (void)registered;
}

// The number pad and the main keys count alike. An empty result makes handleCanvas leave the key
// to the default procedure.
std::optional<app::TimelineKey> keyOf(WPARAM key) {
    switch (key) {
        case VK_ADD:
        case VK_OEM_PLUS:
            return app::TimelineKey::ZoomIn;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            return app::TimelineKey::ZoomOut;
        case VK_LEFT:
            return app::TimelineKey::Left;
        case VK_RIGHT:
            return app::TimelineKey::Right;
        case VK_SPACE:
            return app::TimelineKey::PauseResume;
        case VK_HOME:
            return app::TimelineKey::Live;
        default:
            return std::nullopt;
    }
}

}  // namespace

TimelineWindow::TimelineWindow(app::TraceSession& session, std::function<bool()> connected) {
    registerWindowClass(kTimelineWindowClass, &TimelineWindow::windowProc);
    registerCanvasClass(&TimelineWindow::canvasProc);
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    window_ = ::CreateWindowExW(0, kTimelineWindowClass, widen(texts::kWindowTitle).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    build();
    // Created after build(), because it receives this window as its view and the view methods
    // write to the controls.
    controller_ = std::make_unique<app::TimelineController>(
        session, static_cast<app::TimelineView&>(*this), std::move(connected), comm::traceNow);
    // Size messages sent during creation did not reach layout(), as controller_ was still empty,
    // so it is called once here.
    layout();
    enableDialogKeys(window_);
}

TimelineWindow::~TimelineWindow() {
    // The controller goes first: it was given this window as its view, and once it is gone both
    // procedures hand the remaining messages to the default one.
    controller_.reset();
    if (::IsWindow(window_)) {
        disableDialogKeys(window_);
        ::DestroyWindow(window_);
    }
}

void TimelineWindow::build() {
    control(window_, L"BUTTON", texts::kPause, WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE,
            kIdTlPause);
    control(window_, L"BUTTON", texts::kExportCsv, WS_TABSTOP | BS_PUSHBUTTON, kIdTlExportCsv);
    control(window_, L"BUTTON", texts::kExportPng, WS_TABSTOP | BS_PUSHBUTTON, kIdTlExportPng);
    control(window_, L"STATIC", "", SS_RIGHT | SS_NOPREFIX, kIdTlSpan);
    // The canvas gets its object pointer only after creation, so canvasProc finds none for the
    // messages sent while it is being made.
    canvas_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, kTimelineCanvasClass, L"Zeitachse",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTlCanvas)),
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(canvas_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX, kIdTlCursors);
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX, kIdTlDataFrom);
    ::ShowWindow(::GetDlgItem(window_, kIdTlDataFrom), SW_HIDE);
    control(window_, L"STATIC", texts::kNetworkHint, SS_LEFT | SS_NOPREFIX, kIdTlHint);
    buildPanel();
    // The hover hint over the canvas: its text is asked for as it shows.
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The tool is the canvas window itself, and subclassing lets the tooltip follow the mouse
    // without relayed messages. The callback text makes it ask the canvas for hint_ by
    // TTN_GETDISPINFOW.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = canvas_;
    tool.uId = reinterpret_cast<UINT_PTR>(canvas_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TimelineWindow::buildPanel() {
    control(window_, L"BUTTON", texts::kMeasurementsGroup, BS_GROUPBOX, kIdTlGroup, kGroupFont);
    for (std::size_t column = 0; column < texts::kColumnNames.size(); ++column)
        control(window_, L"STATIC", texts::kColumnNames[column], SS_RIGHT | SS_NOPREFIX,
                kIdTlColumnNames + int(column));
    // Cells are numbered row by row as series * columns + column: with six columns, series 2,
    // column 3 is cell 15. layout() and showMeasurements() use the same formula.
    for (std::size_t series = 0; series < texts::kSeriesNames.size(); ++series) {
        control(window_, L"STATIC", texts::kSeriesNames[series], SS_LEFT | SS_NOPREFIX,
                kIdTlSeriesNames + int(series));
        for (std::size_t column = 0; column < texts::kColumnNames.size(); ++column)
            control(window_, L"STATIC", texts::kNone, SS_RIGHT | SS_NOPREFIX,
                    kIdTlCells + int(series * texts::kColumnNames.size() + column));
    }
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX, kIdTlCounters);
    control(window_, L"BUTTON", texts::kReset, WS_TABSTOP | BS_PUSHBUTTON, kIdTlReset);
}

// The plot takes what the measurements leave of the window's width.
void TimelineWindow::layout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int margin = scaled(kMargin), line = scaled(kLineHeight), button = scaled(kButtonHeight);
    const int panelWidth = scaled(kPanelWidth);
    // On a client area of 1200 by 560 at 96 dpi the panel starts at 1200 - 8 - 480 = 712, and 712
    // - 2 * 8 = 696 remain for the canvas.
    const int panelX = client.right - margin - panelWidth;
    const int leftWidth = panelX - 2 * margin;
    int x = margin;
    for (auto [id, width] : {std::pair{kIdTlPause, 80}, std::pair{kIdTlExportCsv, 140},
                             std::pair{kIdTlExportPng, 140}}) {
        place(window_, id, x, margin, scaled(width), button);
        x += scaled(width) + scaled(6);
    }
    // The span text takes the rest of the button row: the loop leaves x at 386, so the width is 8
    // + 696 - 386 = 318.
    place(window_, kIdTlSpan, x, margin + scaled(5), margin + leftWidth - x, line);
    const bool dataFrom = ::IsWindowVisible(::GetDlgItem(window_, kIdTlDataFrom)) != FALSE;
    // Two text lines need 2 * 20 + 8 = 48 below the canvas, three need 68. The canvas gets what is
    // left: 560 - 40 - 48 = 472.
    const int below = (dataFrom ? 3 : 2) * (line + scaled(2)) + margin;
    const int canvasY = margin + button + scaled(6);
    const int canvasHeight = client.bottom - canvasY - below;
    place(window_, kIdTlCanvas, margin, canvasY, leftWidth, canvasHeight);
    int y = canvasY + canvasHeight + scaled(4);
    for (int id : {kIdTlCursors, kIdTlDataFrom, kIdTlHint}) {
        if (id == kIdTlDataFrom && !dataFrom)
            continue;
        place(window_, id, margin, y, leftWidth, line);
        y += line + scaled(2);
    }
    place(window_, kIdTlGroup, panelX, margin / 2, panelWidth, client.bottom - margin);
    const int nameX = panelX + scaled(10), cellWidth = scaled(kCellWidth);
    const int cellsX = nameX + scaled(kNameWidth);
    y = margin + scaled(20);
    for (std::size_t column = 0; column < texts::kColumnNames.size(); ++column)
        place(window_, kIdTlColumnNames + int(column), cellsX + int(column) * cellWidth, y,
              cellWidth - scaled(4), scaled(kHeaderHeight));
    y += scaled(kHeaderHeight) + scaled(4);
    for (std::size_t series = 0; series < texts::kSeriesNames.size(); ++series) {
        place(window_, kIdTlSeriesNames + int(series), nameX, y, scaled(kNameWidth),
              scaled(kSeriesHeight));
        // A cell is one line high, while the name beside it has the full series height and may
        // wrap.
        for (std::size_t column = 0; column < texts::kColumnNames.size(); ++column)
            place(window_, kIdTlCells + int(series * texts::kColumnNames.size() + column),
                  cellsX + int(column) * cellWidth, y, cellWidth - scaled(4), line);
        y += scaled(kSeriesHeight) + scaled(2);
    }
    y += scaled(6);
    place(window_, kIdTlCounters, nameX, y, panelWidth - scaled(20), scaled(kCountersHeight));
    y += scaled(kCountersHeight) + scaled(6);
    place(window_, kIdTlReset, nameX, y, scaled(110), button);
    redraw();
}

void TimelineWindow::showAndRaise() {
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    // The controller hears of a showing only when the window was hidden; one already visible is
    // just brought to the front.
    if (!::IsWindowVisible(window_)) {
        controller_->shown();
        ::ShowWindow(window_, SW_SHOW);
    }
    ::SetForegroundWindow(window_);
}

void TimelineWindow::hide() {
    ::ShowWindow(window_, SW_HIDE);
    controller_->hidden();
}

// Setting the check by code sends no BN_CLICKED, so this does not come back through command() to
// setPaused().
void TimelineWindow::showPaused(bool paused) {
    ::CheckDlgButton(window_, kIdTlPause, paused ? BST_CHECKED : BST_UNCHECKED);
}

void TimelineWindow::setSpanText(const std::string& text) {
    setText(::GetDlgItem(window_, kIdTlSpan), text);
}

void TimelineWindow::setCursorText(const std::string& text) {
    setText(::GetDlgItem(window_, kIdTlCursors), text);
}

void TimelineWindow::setDataFromText(const std::string& text) {
    HWND line = ::GetDlgItem(window_, kIdTlDataFrom);
    setText(line, text);
    const bool visible = ::IsWindowVisible(line) != FALSE;
    // True in two cases: the line is visible but has no text, or has text but is not visible.
    // Otherwise the layout is left alone.
    if (visible == text.empty()) {
        ::ShowWindow(line, text.empty() ? SW_HIDE : SW_SHOWNA);
        layout();
    }
}

void TimelineWindow::showMeasurements(const texts::MeasurementTexts& measurements) {
    for (std::size_t series = 0; series < measurements.cells.size(); ++series)
        for (std::size_t column = 0; column < measurements.cells[series].size(); ++column)
            setText(::GetDlgItem(window_,
                                 kIdTlCells + int(series * texts::kColumnNames.size() + column)),
                    measurements.cells[series][column]);
    std::string counters;
    for (char c : measurements.counters) {
        if (c == '\n')
            counters += '\r';
        counters += c;
    }
    setText(::GetDlgItem(window_, kIdTlCounters), counters);
}

// Only marks the canvas as out of date; WM_PAINT comes later, so several calls in a row can end in
// one paint.
void TimelineWindow::redraw() {
    if (canvas_)
        ::InvalidateRect(canvas_, nullptr, FALSE);
}

app::figures::Rect TimelineWindow::canvasArea() const {
    RECT client{};
    ::GetClientRect(canvas_, &client);
    return {0, 0, client.right, client.bottom};
}

// Built from the same grid as the painter uses, so that mouse positions refer to the plot as
// drawn.
app::figures::Rect TimelineWindow::plot() const {
    return app::TimelineGrid(canvasArea()).plot();
}

void TimelineWindow::paintCanvas(HDC dc) const {
    if (controller_)
        paintTimeline(dc, canvasArea(), controller_->scene());
}

void TimelineWindow::exportCsv(const std::wstring& path) {
    controller_->exportCsv(std::filesystem::path(path));
}

void TimelineWindow::exportPng(const std::wstring& path) {
    const app::figures::Rect area = canvasArea();
    HDC screen = ::GetDC(canvas_);
    HDC memory = ::CreateCompatibleDC(screen);
    // Made from the canvas DC, because a new memory DC holds a monochrome bitmap and would give a
    // monochrome picture.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, area.width, area.height);
    ::ReleaseDC(canvas_, screen);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    paintCanvas(memory);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    // The bitmap is freed on failure too, and the exception goes on to the caller; from the export
    // button that is chooseAndExport, which reports it.
    try {
        savePng(bitmap, path);
    } catch (...) {
        ::DeleteObject(bitmap);
        throw;
    }
    ::DeleteObject(bitmap);
}

void TimelineWindow::chooseAndExport(const char* title, const char* filter, const char* pattern,
                                     const wchar_t* extension,
                                     void (TimelineWindow::*exporter)(const std::wstring&)) {
    wchar_t path[MAX_PATH]{};
    // The filter is pairs of NUL-ended strings, ended by an empty one.
    const std::wstring filters = widen(filter) + L'\0' + widen(pattern) + L'\0';
    const std::wstring caption = widen(title);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = caption.c_str();
    dialog.lpstrDefExt = extension;
    // OFN_NOCHANGEDIR keeps the dialog from changing the process's working directory as the user
    // browses.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&dialog))
        return;
    // Exporters report failure by exception; a std::exception caught here becomes a message box
    // and does not leave the window procedure.
    try {
        (this->*exporter)(path);
    } catch (const std::exception& error) {
        ::MessageBoxW(window_, widen(error.what()).c_str(), L"kl550r", MB_OK | MB_ICONERROR);
    }
}

void TimelineWindow::command(int id, int notification) {
    // BN_CLICKED is 0, and the IDCANCEL that the dialog manager sends for Esc carries 0 there too,
    // so it passes this test.
    if (notification != BN_CLICKED)
        return;
    switch (id) {
        case kIdTlPause:
            // An automatic check box has already switched when it reports the click, so this reads
            // the new state.
            controller_->setPaused(::IsDlgButtonChecked(window_, kIdTlPause) == BST_CHECKED);
            return;
        case kIdTlExportCsv:
            chooseAndExport(texts::kCsvTitle, texts::kCsvFilter, texts::kCsvPattern, L"csv",
                            &TimelineWindow::exportCsv);
            return;
        case kIdTlExportPng:
            chooseAndExport(texts::kPngTitle, texts::kPngFilter, texts::kPngPattern, L"png",
                            &TimelineWindow::exportPng);
            return;
        case kIdTlReset:
            controller_->resetMeasurements();
            return;
        case IDCANCEL:
            hide();
            return;
        default:
            return;
    }
}

// The hint says what is under the pointer; it is asked anew whenever that changes.
void TimelineWindow::updateHint(int x, int y) {
    const app::figures::Rect area = canvasArea();
    const std::optional<app::TimelineRow> row = app::TimelineGrid(area).rowAt(y);
    const std::wstring text =
        row ? widen(app::describeNear(controller_->scene(), area, *row, x)) : std::wstring();
    // A move that leaves the text as it was does not disturb the tip.
    if (text == hint_)
        return;
    // Stored before the message below, since the tooltip may ask for the text while handling it.
    hint_ = text;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // hwnd and uId must match the values build() registered, as they identify the tool.
    tool.hwnd = canvas_;
    tool.uId = reinterpret_cast<UINT_PTR>(canvas_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT TimelineWindow::handleCanvas(UINT message, WPARAM wParam, LPARAM lParam) {
    // Signed, because a captured mouse can be to the left of the canvas. Only the button and move
    // messages use it.
    const int x = GET_X_LPARAM(lParam);
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = ::BeginPaint(canvas_, &ps);
            const app::figures::Rect area = canvasArea();
            // Drawn off screen and copied in one go, so that the steps of the painting are not
            // seen. The bitmap must leave the memory DC before it is deleted.
            HDC memory = ::CreateCompatibleDC(dc);
            HBITMAP bitmap = ::CreateCompatibleBitmap(dc, area.width, area.height);
            HGDIOBJ old = ::SelectObject(memory, bitmap);
            paintCanvas(memory);
            ::BitBlt(dc, 0, 0, area.width, area.height, memory, 0, 0, SRCCOPY);
            ::SelectObject(memory, old);
            ::DeleteObject(bitmap);
            ::DeleteDC(memory);
            ::EndPaint(canvas_, &ps);
            return 0;
        }
        // Without this the dialog manager would take the arrow keys to move the focus between
        // controls.
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            if (const std::optional<app::TimelineKey> key = keyOf(wParam)) {
                controller_->key(*key, plot());
                return 0;
            }
            break;
        // The focus brings the keys to the canvas; the capture keeps moves and the release coming
        // when the pointer leaves it.
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            ::SetFocus(canvas_);
            ::SetCapture(canvas_);
            controller_->press(x);
            return 0;
        case WM_MOUSEMOVE:
            // Only the left button drags; with the right one held, the hint still follows the
            // pointer.
            if (wParam & MK_LBUTTON)
                controller_->drag(x, plot());
            else
                updateHint(x, GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            ::ReleaseCapture();
            // Shift with the left button gives the same flag as the right button.
            controller_->release(message == WM_RBUTTONUP || (wParam & MK_SHIFT), plot());
            return 0;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike the button and move messages.
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ScreenToClient(canvas_, &at);
            // One notch of 120 gives 1.0; a fine wheel reporting -60 gives -0.5.
            controller_->wheel(double(GET_WHEEL_DELTA_WPARAM(wParam)) / kWheelNotch, at.x, plot());
            return 0;
        }
        case WM_NOTIFY: {
            auto& header = *reinterpret_cast<NMHDR*>(lParam);
            // The tooltip gets a pointer into hint_, which holds until updateHint assigns a new
            // text and tells the tooltip so.
            if (header.code == TTN_GETDISPINFOW)
                reinterpret_cast<NMTTDISPINFOW&>(header).lpszText = hint_.data();
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(canvas_, message, wParam, lParam);
}

LRESULT TimelineWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_SIZE:
            layout();
            return 0;
        case WM_GETMINMAXINFO: {
            // The least client area is 640 + 480 + 3 * 8 = 1144 wide, which leaves the canvas 640,
            // and 360 high, which leaves it 360 - 40 - 68 = 252 even with three lines below.
            const SIZE least = outerSize(kMinCanvasWidth + kPanelWidth + 3 * kMargin,
                                         kMinCanvasHeight + 120, kStyle, false);
            auto& info = *reinterpret_cast<MINMAXINFO*>(lParam);
            info.ptMinTrackSize = {least.cx, least.cy};
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        // The default handling would destroy the window; hiding keeps it for the next
        // showAndRaise().
        case WM_CLOSE:
            hide();
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK TimelineWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = windowObject<TimelineWindow>(window, message, lParam);
    // WM_GETMINMAXINFO arrives before WM_NCCREATE, when no object is attached yet. Later messages
    // wait for the controller, because command() and hide() use it without a check.
    if (self == nullptr || self->window_ == nullptr || !self->controller_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT CALLBACK TimelineWindow::canvasProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = reinterpret_cast<TimelineWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // handleCanvas uses canvas_ and controller_ without checking them, so both must be in place
    // first.
    if (self == nullptr || self->canvas_ != window || !self->controller_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handleCanvas(message, wParam, lParam);
}

}  // namespace win32app
