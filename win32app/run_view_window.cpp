/*
 * Builds the window's controls once, in the constructor, and from then on only swaps their
 * contents. show() takes over a run, keeps it in run_, writes its texts into the controls by id,
 * refills the plot and points the frame table at the stored frames. Messages reach handle() only
 * while built_ is set, so nothing in it runs before plot_ and table_ exist or once destruction has
 * begun. Closing hides the window, which leaves the controls ready for the next show().
 */
#include "run_view_window.h"

#include "control_ids.h"
#include "dialog_keys.h"
#include "eval/link_test_texts.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

namespace texts = eval::link_texts;
namespace figures = app::figures;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kClientWidth = 900;
constexpr figures::Font kFont{"Arial", 13};
constexpr figures::Font kGroupFont{"Arial", 13, true};
constexpr figures::Rgb kBackground{240, 240, 240};
constexpr int kHeadingY = 8;
// The figures in two columns, as the link-test window lists them, top to bottom.
constexpr int kFiguresY = kHeadingY + 24, kFigureRowHeight = 17;
// Rounded up, so an odd count gives the left column the extra figure: 9 figures make 5 rows, 5 on
// the left and 4 on the right.
constexpr int kFigureRows = (texts::kFigureCount + 1) / 2;
constexpr int kFiguresHeight = 24 + kFigureRows * kFigureRowHeight + 6;
// Each column is (900 - 16) / 2 = 442 wide; after 190 for the label and 20 kept free, a value has
// 232.
constexpr int kColumnWidth = (kClientWidth - 16) / 2;
constexpr int kFigureLabelWidth = 190;
constexpr int kPlotY = kFiguresY + kFiguresHeight + 8, kPlotHeight = 200;
constexpr int kTableY = kPlotY + kPlotHeight + 8, kTableHeight = 220;
constexpr int kClientHeight = kTableY + kTableHeight + 8;

}  // namespace

RunViewWindow::RunViewWindow() {
    registerWindowClass(kRunViewWindowClass, &RunViewWindow::windowProc);
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    window_ =
        ::CreateWindowExW(0, kRunViewWindowClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          outer.cx, outer.cy, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    createControl(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                  {8, kHeadingY, kClientWidth - 16, 18}, kIdRunViewHeading, kFont);
    createControl(window_, L"BUTTON", widen(texts::kFiguresGroup), BS_GROUPBOX,
                  {8, kFiguresY, kClientWidth - 16, kFiguresHeight}, kIdRunViewFiguresGroup,
                  kGroupFont);
    for (std::size_t i = 0; i < texts::kFigures.size(); ++i) {
        // The list fills the left column before the right: with 5 rows, figure 7 lands in column 7
        // / 5 = 1, row 7 % 5 = 2.
        const int column = static_cast<int>(i) / kFigureRows;
        const int row = static_cast<int>(i) % kFigureRows;
        const int x = 18 + column * kColumnWidth;
        const int y = kFiguresY + 20 + row * kFigureRowHeight;
        createControl(window_, L"STATIC", widen(std::string(texts::kFigures[i].label) + ":"),
                      SS_LEFT | SS_NOPREFIX, {x, y, kFigureLabelWidth, kFigureRowHeight},
                      kIdRunViewFigureLabels + static_cast<int>(i), kFont);
        createControl(
            window_, L"STATIC", widen(texts::kNone), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
            {x + kFigureLabelWidth, y, kColumnWidth - kFigureLabelWidth - 20, kFigureRowHeight},
            kIdRunViewFigureValues + static_cast<int>(i), kFont);
    }
    plot_ = std::make_unique<LinkTestPlotView>(
        window_, RECT{8, kPlotY, kClientWidth - 8, kPlotY + kPlotHeight}, kIdRunViewPlot);
    table_ = std::make_unique<FrameTableView>(
        window_, RECT{8, kTableY, kClientWidth - 8, kTableY + kTableHeight}, kIdRunViewTable);
    enableDialogKeys(window_);
    // From here on windowProc hands messages to handle(), which uses table_ for WM_NOTIFY; set any
    // earlier, a notification during construction could meet a null table_.
    built_ = true;
}

RunViewWindow::~RunViewWindow() {
    // Cleared first, so the messages that DestroyWindow sends go to the default procedure.
    built_ = false;
    disableDialogKeys(window_);
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void RunViewWindow::show(app::RunArchiveModel::RunView run) {
    // The table gets a pointer to run_.frames below, so the run has to live in the member and not
    // in the parameter, which ends with this call.
    run_ = std::move(run);
    ::SetWindowTextW(window_, widen(run_.title).c_str());
    ::SetDlgItemTextW(window_, kIdRunViewHeading, widen(run_.heading).c_str());
    for (std::size_t i = 0; i < run_.figures.size(); ++i)
        ::SetDlgItemTextW(window_, kIdRunViewFigureValues + static_cast<int>(i),
                          widen(run_.figures[i]).c_str());
    plot_->clear();
    for (const auto& sample : run_.plot)
        plot_->addSample(sample.seconds, sample.per, sample.roundTrip);
    ::InvalidateRect(plot_->window(), nullptr, FALSE);
    table_->show(&run_.frames);
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

LRESULT RunViewWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY:
            table_->notify(*reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_COMMAND:
            // IDCANCEL is what the dialog manager sends for Esc, so that key hides the window as
            // closing does.
            if (LOWORD(wParam) == IDCANCEL)
                ::ShowWindow(window_, SW_HIDE);
            return 0;
        // Static controls ask here for their colours; the text background and the returned brush
        // must match, or the text would sit on a strip of another colour.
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
        // Answered here because the default handling would destroy the window, and show() needs it
        // alive.
        case WM_CLOSE:
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK RunViewWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    auto* self = windowObject<RunViewWindow>(window, message, lParam);
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
