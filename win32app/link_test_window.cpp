/*
 * Forms the window of the link test and serves as the view of a LinkTestController. Button clicks
 * and timer messages go from handle() to the controller, which reads the settings through form()
 * and reports back through the set, show and plot methods. The controls are built before the
 * controller, and built_ is set last, since handle() relies on both. Taking down runs the other
 * way round: controller, built_, window. The places are constants for 96 dpi, which layOut()
 * scales and stretches.
 */
#include "link_test_window.h"

#include "win32_api.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <filesystem>

#include "control_ids.h"
#include "link_test_keeper.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

namespace texts = eval::link_texts;
namespace figures = app::figures;

constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
constexpr int kClientWidth = 900;
// Must hold everything below. The plot starts at 8 + 262 + 8 = 278, the table at 486, the note at
// 692 and the line under it at 714; that line ends at 732, which leaves 10 free.
constexpr int kClientHeight = 742;
constexpr figures::Font kFont{"Arial", 13};
constexpr figures::Font kGroupFont{"Arial", 13, true};
constexpr figures::Rgb kBackground{240, 240, 240};

// The form: a column of labels and one of fields inside the settings group.
constexpr int kSettingsX = 8, kSettingsY = 8, kSettingsWidth = 340, kSettingsHeight = 262;
constexpr int kLabelX = kSettingsX + 10, kLabelWidth = 140;
// The chain gives labels at 18 and fields at 158; a change to an earlier constant moves all that
// follows.
constexpr int kFieldX = kLabelX + kLabelWidth, kFieldWidth = 80;
constexpr int kRowHeight = 30, kFieldHeight = 22;
constexpr int kFiguresX = kSettingsX + kSettingsWidth + 8;
// The figures take what the settings leave: they start at 8 + 340 + 8 = 356 and are 900 - 356 - 8
// = 536 wide.
constexpr int kFiguresWidth = kClientWidth - kFiguresX - 8;
constexpr int kFigureRowHeight = 17;
constexpr int kPlotY = kSettingsY + kSettingsHeight + 8, kPlotHeight = 200;
constexpr int kTableY = kPlotY + kPlotHeight + 8, kTableHeight = 200;
constexpr int kNoteY = kTableY + kTableHeight + 6;
constexpr int kFigureLabelWidth = 190;

// Ids start at 1, so the enum value 0 becomes timer 1. WM_TIMER in handle() takes the 1 off again
// and accepts 1 to 3; a fourth timer would need that range widened.
UINT_PTR timerId(eval::LinkTimer timer) {
    return 1 + static_cast<UINT_PTR>(timer);
}

HWND control(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int x,
             int y, int width, int height, int id, const figures::Font& font = kFont) {
    return createControl(parent, className, widen(text), style, {x, y, width, height}, id, font);
}

// A number field with its arrows, its range and its first value.
void numberField(HWND parent, int y, int editId, int spinId, const texts::FieldRange& range) {
    // The field exists before its arrows, which need its handle as their buddy.
    HWND edit = control(parent, L"EDIT", std::to_string(range.initial),
                        WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, kFieldX, y,
                        kFieldWidth, kFieldHeight, editId);
    // Created with no size: UDS_ALIGNRIGHT places the arrows at the right edge of the buddy and
    // narrows the field to make room. UDS_NOTHOUSANDS keeps separators out of the text, because
    // fieldValue() would reject a number such as 1,000. The range binds the arrows, not what is
    // typed.
    HWND spin = ::CreateWindowExW(
        0, UPDOWN_CLASSW, nullptr,
        WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spinId)),
        ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    ::SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(range.low),
                   static_cast<LPARAM>(range.high));
    ::SendMessageW(spin, UDM_SETPOS32, 0, static_cast<LPARAM>(range.initial));
}

std::string trimmed(const char* text) {
    std::string s(text);
    // Removes leading blanks only, so "  ms" becomes "ms". For a text of nothing but blanks the
    // search returns npos, and erase then empties the string.
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

}  // namespace

// `port` is kept by reference in the callback for the device name and handed to the controller, so
// it must outlive this window.
LinkTestWindow::LinkTestWindow(comm::SerialPort& port, std::function<void(bool)> runningChanged,
                               std::function<void()> deviceLost) {
    registerWindowClass(kLinkTestWindowClass, &LinkTestWindow::windowProc);
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    window_ = ::CreateWindowExW(0, kLinkTestWindowClass, widen(texts::kWindowTitle).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    build();
    // Every run goes into the run archive once it gives the port back; the line under the
    // note says where it went.
    auto keeping = app::keepingRuns(
        std::move(runningChanged), [this] { return controller_->engine(); },
        [&port] { return port.deviceName(); },
        [this](const std::string& kept) {
            ::SetDlgItemTextW(window_, kIdLtKeptNote, widen(kept).c_str());
        });
    // The callbacks above use controller_ although it is set only here. That works because they
    // look it up when they are called, so none may run before this assignment.
    controller_ = std::make_unique<eval::LinkTestController>(
        port, static_cast<eval::LinkTestView&>(*this), eval::LinkClock::now, std::move(keeping),
        std::move(deviceLost));
    // From here on windowProc lets messages through to handle(), which uses plot_, table_ and
    // controller_ without testing them.
    built_ = true;
}

// The controller goes first: it gives the port's events back and lets the table drop the
// engine's frames while the controls still exist.
LinkTestWindow::~LinkTestWindow() {
    controller_.reset();
    // DestroyWindow sends further messages to the window. With built_ false they go to the default
    // handling and not to handle(), whose controller is already gone.
    built_ = false;
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

// The order of creation is also the Tab order: settings first, then the table.
void LinkTestWindow::build() {
    buildSettings();
    buildFigures();
    plot_ = std::make_unique<LinkTestPlotView>(
        window_, RECT{8, kPlotY, kClientWidth - 8, kPlotY + kPlotHeight}, kIdLtPlot);
    table_ = std::make_unique<FrameTableView>(
        window_, RECT{8, kTableY, kClientWidth - 8, kTableY + kTableHeight}, kIdLtTable);
    // This line is cut at its end when too long. The one below shortens the middle of a path, so
    // that the file name stays readable.
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 8, kNoteY,
            kClientWidth - 16, 18, kIdLtNote);
    control(window_, L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 8, kNoteY + 22,
            kClientWidth - 16, 18, kIdLtKeptNote);
}

void LinkTestWindow::buildSettings() {
    control(window_, L"BUTTON", texts::kSettingsGroup, BS_GROUPBOX, kSettingsX, kSettingsY,
            kSettingsWidth, kSettingsHeight, kIdLtSettingsGroup, kGroupFont);
    // `y` is the top of the current row. The two helpers below hold it by reference and so follow
    // it down; they must be called before it is raised for the next row. The 3 pixels they add
    // bring the text level with that in the field.
    int y = kSettingsY + 22;
    const auto label = [&](const char* text, int id) {
        control(window_, L"STATIC", text, SS_LEFT, kLabelX, y + 3, kLabelWidth - 4, 18, id);
    };
    const auto unit = [&](const char* suffix, int id) {
        control(window_, L"STATIC", trimmed(suffix), SS_LEFT | SS_NOPREFIX,
                kFieldX + kFieldWidth + 6, y + 3, 40, 18, id);
    };
    label(texts::kRoleLabel, kIdLtRoleLabel);
    // The height of 120 includes the list that drops down, not just the closed box.
    HWND role = control(window_, L"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL,
                        kFieldX, y, kFieldWidth + 40, 120, kIdLtRole);
    // The position in kRoles becomes the role number in form(), so the order of the names counts.
    // The combo box copies each string, and the widened text may vanish after the call.
    for (const char* name : texts::kRoles)
        ::SendMessageW(role, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).c_str()));
    ::SendMessageW(role, CB_SETCURSEL, 0, 0);
    y += kRowHeight;
    label(texts::kLengthLabel, kIdLtLengthLabel);
    numberField(window_, y, kIdLtLength, kIdLtLengthSpin, texts::kLengthRange);
    unit(texts::kByteSuffix, kIdLtLengthUnit);
    y += kRowHeight;
    label(texts::kCountLabel, kIdLtCountLabel);
    numberField(window_, y, kIdLtCount, kIdLtCountSpin, texts::kCountRange);
    control(window_, L"BUTTON", texts::kContinuous, WS_TABSTOP | BS_AUTOCHECKBOX,
            kFieldX + kFieldWidth + 6, y, 100, kFieldHeight, kIdLtContinuous);
    y += kRowHeight;
    label(texts::kPauseLabel, kIdLtPauseLabel);
    numberField(window_, y, kIdLtPause, kIdLtPauseSpin, texts::kPauseRange);
    unit(texts::kMsSuffix, kIdLtPauseUnit);
    y += kRowHeight;
    label(texts::kTurnaroundLabel, kIdLtTurnaroundLabel);
    numberField(window_, y, kIdLtTurnaround, kIdLtTurnaroundSpin, texts::kTurnaroundRange);
    unit(texts::kMsSuffix, kIdLtTurnaroundUnit);
    y += kRowHeight;
    control(window_, L"BUTTON", texts::kAwaitEcho, WS_TABSTOP | BS_AUTOCHECKBOX, kLabelX, y, 200,
            kFieldHeight, kIdLtAwaitEcho);
    // Rows start at 30 and follow every 30 pixels, which puts the echo box at 180. With the extra
    // 6 the buttons stand at 216 and end at 242, inside the group that ends at 270.
    y += kRowHeight + 6;
    control(window_, L"BUTTON", texts::kStart, WS_TABSTOP | BS_DEFPUSHBUTTON, kLabelX, y, 80, 26,
            kIdLtStart);
    // Starts disabled, as no test runs yet; setRunning() then switches this button and Start in
    // opposite ways.
    control(window_, L"BUTTON", texts::kStop, WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED,
            kLabelX + 88, y, 80, 26, kIdLtStop);
    control(window_, L"BUTTON", texts::kExportCsv, WS_TABSTOP | BS_PUSHBUTTON, kLabelX + 176, y,
            140, 26, kIdLtExport);
}

void LinkTestWindow::buildFigures() {
    control(window_, L"BUTTON", texts::kFiguresGroup, BS_GROUPBOX, kFiguresX, kSettingsY,
            kFiguresWidth, kSettingsHeight, kIdLtFiguresGroup, kGroupFont);
    int y = kSettingsY + 20;
    // The index gives both the row and the ids. setFigure() finds a value by the number of its
    // enum entry, so kFigures must be in the order of texts::Figure. Rows start at 28 and are 17
    // high, so up to 14 of them fit into the group, the last ending at 266.
    for (std::size_t i = 0; i < texts::kFigures.size(); ++i) {
        control(window_, L"STATIC", std::string(texts::kFigures[i].label) + ":",
                SS_LEFT | SS_NOPREFIX, kFiguresX + 10, y, kFigureLabelWidth, kFigureRowHeight,
                kIdLtFigureLabels + static_cast<int>(i));
        control(window_, L"STATIC", texts::kNone, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                kFiguresX + 10 + kFigureLabelWidth, y, kFiguresWidth - kFigureLabelWidth - 20,
                kFigureRowHeight, kIdLtFigureValues + static_cast<int>(i));
        y += kFigureRowHeight;
    }
}

// The settings stay as they are; the figures, the plot, the table and the notes take the room
// the window has beyond its first size: the width all of them, the height the plot and the
// table, half each.
void LinkTestWindow::layOut(int width, int height) {
    // What the window has beyond its first size, never less than 0. At 96 dpi, 1000 by 801 gives
    // 100 and 59: the plot becomes 229 high, the table starts at 515 and is 230 high, and the note
    // moves from 692 to 751.
    const int wider = std::max(0, width - scaled(kClientWidth));
    const int taller = std::max(0, height - scaled(kClientHeight));
    // Only `x` is still in 96 dpi units; the other three come in pixels, since the extra room is
    // already added to them. Scaling them again would enlarge that room twice.
    const auto place = [&](HWND control, int x, int y, int w, int h) {
        ::MoveWindow(control, scaled(x), y, w, h, TRUE);
    };
    const auto at = [&](int id) { return ::GetDlgItem(window_, id); };
    place(at(kIdLtFiguresGroup), kFiguresX, scaled(kSettingsY), scaled(kFiguresWidth) + wider,
          scaled(kSettingsHeight));
    for (std::size_t i = 0; i < texts::kFigures.size(); ++i) {
        place(at(kIdLtFigureValues + static_cast<int>(i)), kFiguresX + 10 + kFigureLabelWidth,
              scaled(kSettingsY + 20 + static_cast<int>(i) * kFigureRowHeight),
              scaled(kFiguresWidth - kFigureLabelWidth - 20) + wider, scaled(kFigureRowHeight));
    }
    const int fullWidth = scaled(kClientWidth - 16) + wider;
    const int plotHeight = scaled(kPlotHeight) + taller / 2;
    place(plot_->window(), 8, scaled(kPlotY), fullWidth, plotHeight);
    const int tableY = scaled(kTableY) + taller / 2;
    // The table takes the rest and not another half, so that an odd number of pixels loses none:
    // of 59 the plot gets 29 and the table 30.
    place(table_->window(), 8, tableY, fullWidth, scaled(kTableHeight) + taller - taller / 2);
    place(at(kIdLtNote), 8, scaled(kNoteY) + taller, fullWidth, scaled(18));
    place(at(kIdLtKeptNote), 8, scaled(kNoteY + 22) + taller, fullWidth, scaled(18));
}

void LinkTestWindow::showAndRaise() {
    // Later calls leave the window where the user put it.
    if (!shownBefore_) {
        centreOnScreen(window_);
        shownBefore_ = true;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

// Reads up to 31 characters as a decimal number. An empty field, or text after the number as in
// "12a", gives no value, so the controller can tell a missing entry from 0. A number too large for
// the type comes back as its largest value, and no range is checked here.
std::optional<long long> LinkTestWindow::fieldValue(int id) const {
    wchar_t text[32]{};
    ::GetDlgItemTextW(window_, id, text, 32);
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text, &end, 10);
    if (end == text || *end != L'\0')
        return std::nullopt;
    return value;
}

eval::LinkTestForm LinkTestWindow::form() const {
    eval::LinkTestForm form;
    // The index of the chosen role, or -1 if none is chosen; buildSettings() chooses the first.
    form.role = static_cast<int>(::SendDlgItemMessageW(window_, kIdLtRole, CB_GETCURSEL, 0, 0));
    form.length = fieldValue(kIdLtLength);
    // Read even when the field is disabled; `continuous` tells the controller which of the two
    // applies.
    form.count = fieldValue(kIdLtCount);
    form.continuous = ::IsDlgButtonChecked(window_, kIdLtContinuous) == BST_CHECKED;
    form.pause = fieldValue(kIdLtPause);
    form.turnaround = fieldValue(kIdLtTurnaround);
    form.awaitEcho = ::IsDlgButtonChecked(window_, kIdLtAwaitEcho) == BST_CHECKED;
    return form;
}

void LinkTestWindow::setFigure(texts::Figure figure, const std::string& text) {
    ::SetDlgItemTextW(window_, kIdLtFigureValues + static_cast<int>(figure), widen(text).c_str());
}

void LinkTestWindow::setNote(const std::string& text) {
    ::SetDlgItemTextW(window_, kIdLtNote, widen(text).c_str());
}

void LinkTestWindow::setRunning(bool running) {
    ::EnableWindow(::GetDlgItem(window_, kIdLtStart), running ? FALSE : TRUE);
    ::EnableWindow(::GetDlgItem(window_, kIdLtStop), running ? TRUE : FALSE);
}

// Only the pointer is passed on, and the table reads the records whenever it draws. The frames
// must stay alive until another pointer or null is shown.
void LinkTestWindow::showFrames(const std::vector<eval::FrameRecord>* frames) {
    table_->show(frames);
}

void LinkTestWindow::framesChanged() {
    table_->changed();
}

void LinkTestWindow::clearPlot() {
    plot_->clear();
}

void LinkTestWindow::addPlotSample(double seconds, std::optional<double> perPercent,
                                   std::optional<double> roundTripMs) {
    plot_->addSample(seconds, perPercent, roundTripMs);
}

void LinkTestWindow::startTimer(eval::LinkTimer timer, eval::Milliseconds interval) {
    // An interval of 0 becomes USER_TIMER_MINIMUM, which is 10 ms, and a very long one is held at
    // INT_MAX, so the cast below loses nothing. Starting a timer that is already running replaces
    // it.
    const auto ms = std::clamp<long long>(interval.count(), USER_TIMER_MINIMUM, INT_MAX);
    ::SetTimer(window_, timerId(timer), static_cast<UINT>(ms), nullptr);
}

void LinkTestWindow::stopTimer(eval::LinkTimer timer) {
    ::KillTimer(window_, timerId(timer));
}

void LinkTestWindow::chooseCsvFile() {
    wchar_t path[MAX_PATH]{};
    const std::wstring initial = widen(texts::kExportDefaultName);
    // Copies one character less than the buffer holds; as the buffer starts out as zeros, the name
    // is ended even if it had to be cut.
    std::wcsncpy(path, initial.c_str(), MAX_PATH - 1);
    // The filter is pairs of NUL-ended strings, ended by an empty one.
    const std::wstring filter = widen(texts::kExportFilter) + L'\0' + L"*.csv" + L'\0';
    const std::wstring title = widen(texts::kExportTitle);
    // The structure only points to the filter, the title and the path, so these variables must
    // live until the dialog returns. The path serves both ways: it offers the default name and
    // receives the chosen one.
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"csv";
    // The dialog asks before it overwrites a file and leaves the current directory of the program
    // as it was.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // The result is zero when the user cancels or the dialog fails; nothing is exported then.
    if (::GetSaveFileNameW(&dialog))
        controller_->exportCsv(std::filesystem::path(path));
}

void LinkTestWindow::command(int id, int notification) {
    switch (id) {
        case kIdLtStart:
            controller_->start();
            break;
        case kIdLtStop:
            controller_->stop();
            break;
        case kIdLtExport:
            chooseCsvFile();
            break;
        case kIdLtContinuous:
            // The number of frames has no meaning in a continuous test, so its field is disabled
            // while the box is checked. The box has already changed its state when this message
            // arrives.
            if (notification == BN_CLICKED)
                ::EnableWindow(::GetDlgItem(window_, kIdLtCount),
                               ::IsDlgButtonChecked(window_, kIdLtContinuous) != BST_CHECKED);
            break;
        default:
            break;
    }
}

LRESULT LinkTestWindow::notify(const NMHDR& header) {
    // The answer is written into the structure behind the header, so the return value does not
    // carry it.
    table_->notify(header);
    return 0;
}

LRESULT LinkTestWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return notify(*reinterpret_cast<const NMHDR*>(lParam));
        case WM_TIMER:
            // One-shot: the controller starts it again when it wants another.
            ::KillTimer(window_, wParam);
            // The range matches the ids from timerId(); any other id is stopped but not passed on.
            if (wParam >= 1 && wParam <= 3)
                controller_->timerFired(static_cast<eval::LinkTimer>(wParam - 1));
            return 0;
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, colorOf(kBackground));
            // The brush paints the area behind the label, the colour set above the background of
            // its letters; both must match the window's colour.
            return reinterpret_cast<LRESULT>(brushOf(kBackground));
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brushOf(kBackground));
            return 1;
        }
        case WM_SIZE:
            // A minimized window reports 0 by 0; the layout is left alone until it is restored.
            if (wParam != SIZE_MINIMIZED)
                layOut(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_GETMINMAXINFO: {
            // No smaller than it opens.
            const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
            // The limit counts the whole window with frame and caption, so the client size is
            // converted first.
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {outer.cx, outer.cy};
            return 0;
        }
        case WM_CLOSE:
            // Closing stops a test and hides the window; the main window owns it.
            controller_->stop();
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK LinkTestWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = windowObject<LinkTestWindow>(window, message, lParam);
    // The controls send notifications while they are being built, when table_ and controller_ may
    // still be null; these messages go to the default handling.
    if (self == nullptr || !self->built_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
