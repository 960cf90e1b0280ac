/*
 * Draws two curves over one time axis into a child window, each curve against its own top value.
 * New samples go into the series and only mark the window as invalid; the drawing happens at the
 * next WM_PAINT, where windowProc has paint() fill a memory bitmap and then copies it. The window
 * starts with the default procedure and gets its own one after the object pointer is stored.
 */
#include "link_test_plot_view.h"

#include <algorithm>
#include <vector>

#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

constexpr wchar_t kPlotClass[] = L"KL550RLinkTestPlot";
constexpr COLORREF kPerColour = RGB(200, 30, 30);
constexpr COLORREF kRoundTripColour = RGB(30, 90, 200);
constexpr int kMargin = 36;
constexpr app::figures::Font kCaptionFont{"Arial", 12};

void registerPlotClass() {
    // The static makes the registration run once, at the first plot; registering the same class
    // name again would fail.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // The constructor puts the real procedure in for each window, after it has stored the
        // object pointer.
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kPlotClass;
        ::RegisterClassExW(&windowClass);
        return true;
    }();
    (void)registered;
}

// Turns samples into pixels: time from the left edge, value up from the bottom. In an area 400
// wide and 150 high, with a span of 60 seconds and a top of 20, a sample of 5 at 15 seconds lands
// 100 to the right and 37 above the bottom. A value of 30 is held at the top line. Neither span
// nor top may be zero, as both are divisors.
template <typename Value>
void drawSeries(HDC dc, const RECT& area, const eval::LinkPlotSeries& series, Value value,
                double top, COLORREF colour) {
    std::vector<POINT> points;
    const double span = series.span();
    const double width = area.right - area.left;
    const double height = area.bottom - area.top;
    for (const auto& sample : series.samples()) {
        const std::optional<double> y = value(sample);
        // A sample without this value gives no point, and the line joins its neighbours straight
        // across the gap.
        if (!y)
            continue;
        points.push_back({area.left + static_cast<LONG>(width * sample.seconds / span),
                          area.bottom - static_cast<LONG>(height * std::min(*y, top) / top)});
    }
    if (points.empty())
        return;
    // A pen must not be deleted while it is selected, so the former one is kept and put back
    // first.
    HPEN pen = ::CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ old = ::SelectObject(dc, pen);
    // A polyline needs at least two points; a single one is set as a pixel.
    if (points.size() == 1)
        ::SetPixel(dc, points[0].x, points[0].y, colour);
    else
        ::Polyline(dc, points.data(), static_cast<int>(points.size()));
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

// `y` is the lower edge of the text. With TA_RIGHT, `x` is its right end.
void text(HDC dc, int x, int y, const std::string& utf8, COLORREF colour, UINT align = TA_LEFT) {
    const std::wstring wide = widen(utf8);
    ::SetTextColor(dc, colour);
    ::SetTextAlign(dc, align | TA_BOTTOM);
    ::TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace

LinkTestPlotView::LinkTestPlotView(HWND parent, RECT rect, int id) {
    registerPlotClass();
    // The order of the next steps matters: creation runs under the default procedure, then the
    // pointer is stored, and only then does windowProc take over.
    window_ = ::CreateWindowExW(
        WS_EX_CLIENTEDGE, kPlotClass, widen(eval::kLinkPlotName).c_str(), WS_CHILD | WS_VISIBLE,
        rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(&LinkTestPlotView::windowProc));
}

void LinkTestPlotView::addSample(double seconds, std::optional<double> perPercent,
                                 std::optional<double> roundTripMs) {
    series_.add(seconds, perPercent, roundTripMs);
    ::InvalidateRect(window_, nullptr, FALSE);
}

void LinkTestPlotView::clear() {
    series_.clear();
    ::InvalidateRect(window_, nullptr, FALSE);
}

void LinkTestPlotView::paint(HDC dc, const RECT& client) const {
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // Leaves 36 pixels at each side, 16 above for the two captions and 20 below for the time. A
    // client area of 400 by 200 gives a plot from 36 to 364 and from 16 to 180.
    const RECT area{client.left + kMargin, client.top + 16, client.right - kMargin,
                    client.bottom - 20};
    // The empty brush leaves the inside as filled before. Rectangle leaves out its right and
    // bottom edge, hence the 1 added to both.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::Rectangle(dc, area.left, area.top, area.right + 1, area.bottom + 1);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    HGDIOBJ oldFont = ::SelectObject(dc, fontFor(kCaptionFont));
    ::SetBkMode(dc, TRANSPARENT);
    text(dc, 2, 14, series_.perCaption(), kPerColour);
    text(dc, client.right - 2, 14, series_.roundTripCaption(), kRoundTripColour, TA_RIGHT);
    // Without samples only the frame and the two captions appear, and drawSeries is not called
    // with an empty series.
    if (!series_.samples().empty()) {
        text(dc, area.right, client.bottom - 3, series_.timeCaption(), RGB(0, 0, 0), TA_RIGHT);
        drawSeries(
            dc, area, series_, [](const auto& s) { return s.per; }, series_.perTop(), kPerColour);
        drawSeries(
            dc, area, series_, [](const auto& s) { return s.roundTrip; }, series_.roundTripTop(),
            kRoundTripColour);
    }
    ::SelectObject(dc, oldFont);
}

LRESULT CALLBACK LinkTestPlotView::windowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* self = reinterpret_cast<LinkTestPlotView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT: {
            // BeginPaint also marks the window as valid; without it Windows would send WM_PAINT
            // again and again.
            PAINTSTRUCT ps{};
            HDC dc = ::BeginPaint(window, &ps);
            RECT client{};
            ::GetClientRect(window, &client);
            HDC memory = ::CreateCompatibleDC(dc);
            HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
            // A new memory context has a bitmap of one pixel, so the large one must be selected
            // before drawing. It is taken out again before it is deleted.
            HGDIOBJ old = ::SelectObject(memory, bitmap);
            if (self)
                self->paint(memory, client);
            ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            ::SelectObject(memory, old);
            ::DeleteObject(bitmap);
            ::DeleteDC(memory);
            ::EndPaint(window, &ps);
            return 0;
        }
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace win32app
