/*
 * Creates the main window with its panes, timers and helper windows, and joins them to the
 * controller. Win32 messages enter at windowProc and go through handle, which passes clicks, menu
 * choices and timer ticks to the controller, the panes or the helper windows. The controller
 * answers through the view methods, which change controls by id or write to the two panes.
 * Construction order matters, because later parts take the window handle, the port or the
 * controller, and windowProc gives messages default handling until these exist. Closing goes the
 * other way: the controller is told first, then the window is destroyed, and that ends the message
 * loop.
 */
#include "main_window.h"

#include "win32_api.h"

#include "control_ids.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::main_window;

// The three ids must differ: one window's timers are told apart by id alone, and SetTimer with an
// id already in use replaces that timer.
constexpr UINT_PTR kSendCheckTimer = 1;   // CTSTimer
constexpr UINT_PTR kRtsReleaseTimer = 2;  // TxTimer
constexpr UINT_PTR kNoteTimer = 3;
// The panes' history: the core's limits, as in the Qt window.
constexpr app::PaneLimits kPaneLimits{};

// The two buttons of a pair must have consecutive control ids, because check() takes first and
// first + 1 as the whole pair. For Com2 the entry is {kIdCom2, kIdCom1}.
struct ButtonIds {
    int id;
    int first;  // the first of its pair, for CheckRadioButton
};

ButtonIds idsOf(app::MainButton button) {
    switch (button) {
        case app::MainButton::Com1:
            return {kIdCom1, kIdCom1};
        case app::MainButton::Com2:
            return {kIdCom2, kIdCom1};
        case app::MainButton::Connect:
            return {kIdConnect, kIdConnect};
        case app::MainButton::Disconnect:
            return {kIdDisconnect, kIdConnect};
        case app::MainButton::Auto:
            return {kIdAuto, kIdAuto};
        case app::MainButton::Hand:
            return {kIdHand, kIdAuto};
        case app::MainButton::RtsOff:
            return {kIdRtsOff, kIdRtsOff};
        case app::MainButton::RtsOn:
            return {kIdRtsOn, kIdRtsOff};
    }
    // Reached only by a value outside the enumerators above; it gives the function a result on
    // every path.
    return {kIdCom1, kIdCom1};
}

// The button a control id stands for; false for other controls.
bool buttonOf(int id, app::MainButton& button) {
    // Searches through idsOf, so the ids stand in one place. A new MainButton has to be added to
    // this list too, or its clicks are not recognised. When nothing matches, button is left as it
    // was.
    for (app::MainButton candidate :
         {app::MainButton::Com1, app::MainButton::Com2, app::MainButton::Connect,
          app::MainButton::Disconnect, app::MainButton::Auto, app::MainButton::Hand,
          app::MainButton::RtsOff, app::MainButton::RtsOn}) {
        if (idsOf(candidate).id == id) {
            button = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

// With no callback given, each expiry arrives as WM_TIMER and goes through MainWindow::timer. A
// Win32 timer repeats until it is killed, and an expiry leaves active_ true; stop() is what clears
// it.
void MainWindow::Timer::restart(std::chrono::milliseconds interval) {
    // Setting a timer of the same id again starts its full interval anew.
    ::SetTimer(window_, id_, UINT(interval.count()), nullptr);
    active_ = true;
}

// KillTimer does not take back a WM_TIMER already in the queue, so a due call can still reach the
// controller after this.
void MainWindow::Timer::stop() {
    ::KillTimer(window_, id_);
    active_ = false;
}

MainWindow::MainWindow(std::shared_ptr<ComPortNames> ports)
    : ports_(std::move(ports)),
      mainThread_([this](const std::string& text) { showError(text); }),
      port_(mainThread_),
      failureExplainer_({}, {}) {
    registerWindowClass(kMainWindowClass, &MainWindow::windowProc);
    const SIZE outer = outerSize(fig::kClientWidth, fig::kClientHeight, kMainWindowStyle, true);
    const std::string host = KL550R_HOMEPAGE_HOST;
    window_ = ::CreateWindowExW(0, kMainWindowClass, widen(figures::mainWindowTitle(host)).c_str(),
                                kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
                                nullptr, buildMainMenu(), ::GetModuleHandleW(nullptr), this);
    ui_ = buildMainWindow(window_, host);
    // The lambda looks up controller_ when a character is typed, not now, so the pane can be made
    // before the controller.
    transmitPane_ = std::make_unique<PaneView>(
        ui_.transmitPane, kPaneLimits, [this](char32_t c) { controller_->characterTyped(c); });
    receivePane_ = std::make_unique<PaneView>(ui_.receivePane, kPaneLimits);
    // Timers need the window handle, so they come after CreateWindowExW, and they must exist
    // before the controller, which is given the objects behind these two pointers.
    sendCheckTimer_ = std::make_unique<Timer>(window_, kSendCheckTimer);
    rtsReleaseTimer_ = std::make_unique<Timer>(window_, kRtsReleaseTimer);
    helpWindow_ = std::make_unique<HelpWindow>(host, window_);
    portDialog_ = std::make_unique<PortDialog>(window_, ports_);
    port_.setDeviceOpener(ports_->opener());
    app::MainWindowView& view = *this;
    controller_ = std::make_unique<app::MainWindowController>(
        port_, view, app::HandshakeTimers{*sendCheckTimer_, *rtsReleaseTimer_}, clock_);
    linkTestWindow_ = std::make_unique<LinkTestWindow>(
        port_, [this](bool running) { controller_->setLinkTestRunning(running); },
        [this] { controller_->deviceLost(); });
    trace_ = std::make_unique<TraceFeatures>(window_, port_, mainThread_);
    // GetSubMenu counts from zero, so 1 is the second menu of the bar. Reordering the menus in
    // buildMainMenu would move the trace entries to another menu.
    trace_->addMenuEntries(::GetSubMenu(::GetMenu(window_), 1));
    controller_->setNotSentRecorder(
        [this](const app::PendingTransmit& refused, app::HandshakeTime when) {
            trace_->recordNotSent(refused, when);
        });
    controller_->setFailureExplainer([this](const std::string& name, const std::exception& error) {
        return explainFailure(name, error);
    });
    centreOnScreen(window_);
    enableDialogKeys(window_);
}

MainWindow::~MainWindow() {
    // The link-test window goes first, because its callbacks call controller_, which must still
    // exist then.
    linkTestWindow_.reset();
    controller_->windowClosing();
    // After WM_CLOSE the window is already gone and windowClosing has run once, so it is called a
    // second time above. If the window still exists, it is destroyed here while the members are
    // alive, so WM_DESTROY is still handled by this object.
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void MainWindow::show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

std::string MainWindow::explainFailure(const std::string& portName,
                                       const std::exception& error) const {
    // Any name other than "COM2" counts as port 1.
    const app::ComPortChoice choice = ports_->choose(portName == "COM2" ? 2 : 1);
    const std::vector<comm::PortInfo> found = choice.source == app::ComPortChoice::Source::NoneFound
                                                  ? std::vector<comm::PortInfo>()
                                                  : ports_->found();
    return failureExplainer_.explain(error, choice, found);
}

void MainWindow::check(app::MainButton button) {
    const ButtonIds ids = idsOf(button);
    ::CheckRadioButton(window_, ids.first, ids.first + 1, ids.id);
    // For kIdCom2 the partner is kIdCom1, for kIdCom1 it is kIdCom1 + 1. CheckRadioButton changes
    // only the marks, so the tab stop is handled separately.
    const int partner = ids.id == ids.first ? ids.first + 1 : ids.first;
    moveTabStop(::GetDlgItem(window_, ids.id), ::GetDlgItem(window_, partner));
}

void MainWindow::showConnected(bool connected) {
    // The port choice is locked while connected and free again afterwards.
    for (int id : {kIdPortGroup, kIdCom1, kIdCom2})
        setEnabled(id, !connected);
    setText(kIdConnect, connected ? fig::kConnected : fig::kConnectText);
    setText(kIdDisconnect, connected ? fig::kDisconnectText : fig::kDisconnected);
    setBold(kIdConnect, connected);
    setBold(kIdDisconnect, !connected);
    setPanesEnabled(connected);
}

void MainWindow::setPanesEnabled(bool enabled) {
    HWND focus = ::GetFocus();
    // A disabled control keeps no focus: the keys go to the connection's button instead.
    if (!enabled && (focus == ui_.transmitPane || focus == ui_.receivePane))
        ::SetFocus(::GetDlgItem(window_, kIdDisconnect));
    ::EnableWindow(ui_.transmitPane, enabled ? TRUE : FALSE);
    ::EnableWindow(ui_.receivePane, enabled ? TRUE : FALSE);
}

void MainWindow::setRtsGroupActive(bool active) {
    for (int id : {kIdRtsGroup, kIdRtsOff, kIdRtsOn})
        setEnabled(id, active);
}

void MainWindow::showCts(bool on) {
    ::CheckRadioButton(window_, kIdCtsOff, kIdCtsOn, on ? kIdCtsOn : kIdCtsOff);
}

void MainWindow::setInfoText(const std::string& text) {
    ::SetWindowTextW(ui_.info, widen(text).c_str());
}

// Notes show in the status bar's second part, beside the fixed text.
void MainWindow::showNote(const std::string& text, app::NoteLifetime lifetime) {
    // An empty text clears the note. The timer is killed for lasting notes as well, so that one
    // left from an earlier short note cannot wipe the new text; a further short note starts the
    // full time anew.
    showStatusNote(ui_, widen(text));
    if (!text.empty() && lifetime == app::NoteLifetime::Short)
        ::SetTimer(window_, kNoteTimer, kShortNoteMs, nullptr);
    else
        ::KillTimer(window_, kNoteTimer);
}

void MainWindow::clearPanes() {
    transmitPane_->clear();
    receivePane_->clear();
}

void MainWindow::addTransmitted(char16_t character) {
    transmitPane_->addCharacter(character);
}

void MainWindow::appendTransmitLine(const std::u16string& line) {
    transmitPane_->appendLine(line);
}

void MainWindow::addReceived(const std::u16string& text) {
    receivePane_->addCharacters(text);
}

void MainWindow::focusTransmitPane() {
    ::SetFocus(ui_.transmitPane);
}

void MainWindow::beep() {
    ::MessageBeep(MB_OK);
}

void MainWindow::setBusy(bool busy) {
    // SetCursor returns the cursor it replaces, possibly null, hence the arrow as fallback. Calls
    // must come in pairs: a second setBusy(true) would store the wait cursor as the one to return
    // to.
    if (busy)
        cursorBeforeBusy_ = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    else
        ::SetCursor(cursorBeforeBusy_ ? cursorBeforeBusy_ : ::LoadCursorW(nullptr, IDC_ARROW));
}

// The box is modal but runs its own message loop, so timers and other messages still reach this
// window while it is open.
void MainWindow::showError(const std::string& text) {
    ::MessageBoxW(window_, widen(text).c_str(), L"kl550r", MB_OK | MB_ICONERROR);
}

void MainWindow::setEnabled(int id, bool enabled) {
    ::EnableWindow(::GetDlgItem(window_, id), enabled ? TRUE : FALSE);
}

void MainWindow::setText(int id, const std::string& text) {
    ::SetWindowTextW(::GetDlgItem(window_, id), widen(text).c_str());
}

// WM_SETFONT does not hand the font over to the control, so the handle from fontFor must stay
// valid while the control uses it.
void MainWindow::setBold(int id, bool bold) {
    ::SendMessageW(::GetDlgItem(window_, id), WM_SETFONT,
                   reinterpret_cast<WPARAM>(
                       fontFor({figures::kRadioFont.face, figures::kRadioFont.pixelSize, bold})),
                   TRUE);
}

void MainWindow::openHomePage() {
    const std::wstring address = L"http://" + widen(std::string(KL550R_HOMEPAGE_HOST));
    // The result is not looked at: without a browser there is nothing more the tool can do.
    ::ShellExecuteW(window_, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::command(int id, int notification) {
    app::MainButton button{};
    // The trace features see each command first; the ids they accept never reach the code below.
    if (trace_->command(id))
        return;
    if (buttonOf(id, button)) {
        // Other notifications of these buttons are dropped here, so they do not count as a
        // selection.
        if (notification == BN_CLICKED)
            controller_->select(button);
        return;
    }
    switch (id) {
        case kIdWebAddress:
            if (notification == STN_DBLCLK)
                openHomePage();
            return;
        case kIdEndButton:
        // Takes the same way as the window's close box. Posting lets the button or menu finish its
        // own message before the window is destroyed.
        case kIdQuit:
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
            return;
        case kIdClearTransmit:
            transmitPane_->clear();
            return;
        case kIdClearReceive:
            receivePane_->clear();
            return;
        case kIdHelp:
            helpWindow_->showAndRaise();
            return;
        case kIdPortSettings:
            portDialog_->showAndRaise();
            return;
        case kIdLinkTest:
            linkTestWindow_->showAndRaise();
            return;
        case kIdRunArchive:
            // Made at the first request and then kept. The archive path is set in wWinMain before
            // this window exists, so userArchive() is called after it.
            if (!runArchiveWindow_)
                runArchiveWindow_ =
                    std::make_unique<RunArchiveWindow>(app::RunArchiveModel::userArchive());
            runArchiveWindow_->showAndRaise();
            return;
        default:
            return;
    }
}

void MainWindow::timer(UINT_PTR id) {
    switch (id) {
        case kSendCheckTimer:
            controller_->sendCheckDue();
            return;
        case kRtsReleaseTimer:
            controller_->rtsReleaseDue();
            return;
        case kNoteTimer:
            // The empty text also makes showNote kill the timer, so the note timer fires once
            // although Win32 timers repeat.
            showNote({}, app::NoteLifetime::UntilReplaced);
            return;
        default:
            return;
    }
}

LRESULT MainWindow::controlColor(HDC dc, HWND control) {
    // The control is compared, not the message, because a disabled or read-only edit control asks
    // for its colours with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT.
    if (control == ui_.transmitPane || control == ui_.receivePane) {
        // A disabled or read-only pane keeps its white page.
        ::SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    ::SetTextColor(dc, textColorOf(::GetDlgCtrlID(control)));
    ::SetBkColor(dc, colorOf(fig::kBackground));
    return reinterpret_cast<LRESULT>(brushOf(fig::kBackground));
}

// The hint of COM1 or COM2, worked out as it shows: what the button leads to now.
LRESULT MainWindow::notify(NMHDR& header) {
    if (header.code != TTN_GETDISPINFOW)
        return 0;
    auto& info = reinterpret_cast<NMTTDISPINFOW&>(header);
    // The tooltip's idFrom is read as the window handle of the control under the mouse, not as a
    // control id.
    const auto control = reinterpret_cast<HWND>(header.idFrom);
    const int number = control == ::GetDlgItem(window_, kIdCom1)   ? 1
                       : control == ::GetDlgItem(window_, kIdCom2) ? 2
                                                                   : 0;
    if (number == 0)
        return 0;
    // An exception must not pass through Win32's call of the window procedure. If describe throws,
    // hint_ keeps its previous text and that is shown.
    try {
        hint_ = widen(ports_->describe(number));
    } catch (const std::exception& error) {
        showError(error.what());
    }
    // The tooltip reads this pointer after notify has returned, so the text lives in a member and
    // not in a local variable.
    info.lpszText = hint_.data();
    return 0;
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY:
            return notify(*reinterpret_cast<NMHDR*>(lParam));
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            timer(wParam);
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            return controlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_DRAWITEM:
            if (wParam == kIdEndButton) {
                drawEndButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            return FALSE;
        case WM_ERASEBKGND:
            // Reports the background as erased, which leaves all painting to WM_PAINT and avoids
            // flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window_, &paint);
            paintMainWindow(window_, dc);
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_ACTIVATE:
            if (focus_.activate(window_, wParam, ui_.transmitPane))
                return 0;
            // The default handling gives the focus to the window itself, which brings WM_SETFOCUS
            // and with it the restore below.
            return ::DefWindowProcW(window_, message, wParam, lParam);
        case WM_SETFOCUS:
            // Back from a message box or the menu: to the control that had the focus.
            focus_.restore(window_, ui_.transmitPane);
            return 0;
        case WM_CLOSE:
            // Told before DestroyWindow, so the view calls the controller may make still find
            // their controls.
            controller_->windowClosing();
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            // Undoes enableDialogKeys from the constructor. The quit message then ends the loop in
            // wWinMain, with 0 as the exit code.
            disableDialogKeys(window_);
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<MainWindow>(window, message, lParam);
    // Win32 sends messages already during CreateWindowExW, before window_ is assigned, and more
    // while the controls are built. They get default handling until the controller exists, because
    // handle and its helpers use these members without checking them.
    if (self == nullptr || self->window_ == nullptr || !self->ui_.statusBar || !self->controller_)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
