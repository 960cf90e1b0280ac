#include "main_window.h"

#include "win32_api.h"

#include "control_ids.h"
#include "cp1252.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::main_window;

constexpr std::int32_t kCtsLine = 1;
constexpr UINT_PTR kSendCheckTimer = 1;   // CTSTimer
constexpr UINT_PTR kRtsReleaseTimer = 2;  // TxTimer
constexpr UINT_PTR kNoteTimer = 3;
// A note on one typed character goes after a while.
constexpr UINT kNoteTimeoutMs = 5000;
// The panes' history: the core's limits, less of them than in the Qt pane, which is made for a
// text of millions of characters; an EDIT control slows down long before that.
constexpr app::PaneLimits kPaneLimits{
    .maxLines = 20'000, .maxCharacters = 1'000'000, .rowLength = 1'000};

char16_t characterOf(std::uint8_t byte) {
    return char16_t(app::cp1252::toUnicode(byte));
}

int groupFirst(int id) {
    switch (id) {
        case kIdCom1:
        case kIdCom2:
            return kIdCom1;
        case kIdConnect:
        case kIdDisconnect:
            return kIdConnect;
        case kIdAuto:
        case kIdHand:
            return kIdAuto;
        case kIdRtsOff:
        case kIdRtsOn:
            return kIdRtsOff;
        default:
            return kIdCtsOff;
    }
}

}  // namespace

void MainWindow::Timer::restart(std::chrono::milliseconds interval) {
    // Setting a timer of the same id again starts its full interval anew.
    ::SetTimer(window_, id_, UINT(interval.count()), nullptr);
    active_ = true;
}

void MainWindow::Timer::stop() {
    ::KillTimer(window_, id_);
    active_ = false;
}

bool MainWindow::PortLine::ctsOn() {
    return port_.readModemLine(kCtsLine);
}

MainWindow::MainWindow(std::shared_ptr<ComPortNames> ports)
    : ports_(std::move(ports)),
      mainThread_([this](const std::string& text) { showError(text); }),
      port_(mainThread_),
      line_(port_),
      // This window has no port dialog: ports are named on the command line.
      failureExplainer_({}, {},
                        "Beim Start lässt sich mit --com1 oder --com2 ein Gerät oder eine "
                        "rfc2217://-Adresse angeben.") {
    registerWindowClass(kMainWindowClass, &MainWindow::windowProc);
    const SIZE outer = outerSize(fig::kClientWidth, fig::kClientHeight, kMainWindowStyle, true);
    const std::string host = KL550R_HOMEPAGE_HOST;
    window_ = ::CreateWindowExW(0, kMainWindowClass, widen(figures::mainWindowTitle(host)).c_str(),
                                kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
                                nullptr, buildMainMenu(), ::GetModuleHandleW(nullptr), this);
    ui_ = buildMainWindow(window_, host);
    transmitPane_ = std::make_unique<PaneView>(ui_.transmitPane, kPaneLimits,
                                               [this](char32_t c) { characterTyped(c); });
    receivePane_ = std::make_unique<PaneView>(ui_.receivePane, kPaneLimits);
    sendCheckTimer_ = std::make_unique<Timer>(window_, kSendCheckTimer);
    rtsReleaseTimer_ = std::make_unique<Timer>(window_, kRtsReleaseTimer);
    handshake_ = std::make_unique<app::Handshake>(
        line_, app::HandshakeTimers{*sendCheckTimer_, *rtsReleaseTimer_}, clock_,
        app::HandshakeOutput{
            [this](std::uint8_t byte) { transmitPane_->addCharacter(characterOf(byte)); },
            [this](const app::PendingTransmit& refused, app::HandshakeTime) {
                transmitPane_->appendLine(u" CTS-Fehler; \"" + refused.text() +
                                          u"\" wurde(n) nicht gesendet ");
            }});
    helpWindow_ = std::make_unique<HelpWindow>(host);
    linkTestWindow_ = std::make_unique<LinkTestWindow>(
        port_, [this](bool running) { linkTestRunningChanged(running); },
        [this] { guarded([this] { deviceLost(); }); });
    port_.setDeviceOpener(ports_->opener());
    configurePort();
    startDisconnected();
    centreOnScreen(window_);
}

MainWindow::~MainWindow() {
    // The link test lets go of the port before the port closes.
    linkTestWindow_.reset();
    try {
        port_.closePort();
    } catch (const std::exception&) {
        // Going away whatever the port says.
    }
    if (::IsWindow(window_))
        ::DestroyWindow(window_);
}

void MainWindow::show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

void MainWindow::configurePort() {
    port_.setBaudrate(comm::Baudrate::Br9600);
    port_.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                            comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
    installPortHandlers();
}

void MainWindow::installPortHandlers() {
    port_.onCts([this](comm::SerialPort&) { guarded([this] { updateCtsIndicator(); }); });
    port_.onRxChar([this](comm::SerialPort&, std::int32_t count) { bytesReceived(count); });
    port_.onDeviceLost([this](comm::SerialPort&) { guarded([this] { deviceLost(); }); });
    port_.onTxEmpty(nullptr);
}

template <typename Handler>
void MainWindow::guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        showError(errorText(std::current_exception()));
    }
}

void MainWindow::showError(const std::string& text) {
    ::MessageBoxW(window_, widen(text).c_str(), L"kl550r", MB_OK | MB_ICONERROR);
}

void MainWindow::startDisconnected() {
    transmitPane_->clear();
    receivePane_->clear();
    select(kIdDisconnect);
    select(kIdCom1);
    openErrorText_.clear();
}

bool MainWindow::isChecked(int id) const {
    return ::SendMessageW(::GetDlgItem(window_, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::select(int id) {
    if (isChecked(id))
        return;
    const int first = groupFirst(id);
    ::CheckRadioButton(window_, first, first + 1, id);
    guarded([this, id] {
        switch (id) {
            case kIdConnect:
                connectClicked();
                break;
            case kIdDisconnect:
                disconnectClicked();
                break;
            case kIdAuto:
                autoClicked();
                break;
            case kIdHand:
                handClicked();
                break;
            case kIdRtsOn:
                handshake_->selectRts(true);
                break;
            case kIdRtsOff:
                handshake_->selectRts(false);
                break;
            default:
                break;
        }
    });
}

void MainWindow::setEnabled(int id, bool enabled) {
    ::EnableWindow(::GetDlgItem(window_, id), enabled ? TRUE : FALSE);
}

void MainWindow::setText(int id, const std::string& text) {
    ::SetWindowTextW(::GetDlgItem(window_, id), widen(text).c_str());
}

void MainWindow::setBold(int id, bool bold) {
    ::SendMessageW(::GetDlgItem(window_, id), WM_SETFONT,
                   reinterpret_cast<WPARAM>(
                       fontFor({figures::kRadioFont.face, figures::kRadioFont.pixelSize, bold})),
                   TRUE);
}

void MainWindow::setRtsGroupActive(bool active) {
    for (int id : {kIdRtsGroup, kIdRtsOff, kIdRtsOn})
        setEnabled(id, active);
}

std::string MainWindow::portName() const {
    return isChecked(kIdCom2) ? "COM2" : "COM1";
}

void MainWindow::connectClicked() {
    const std::string name = portName();
    // A failure's reason stays until the next attempt.
    showNote({}, false);
    try {
        port_.setDeviceName(name);
        {
            HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            port_.openPort();
            ::SetCursor(previous);
        }
        for (int id : {kIdPortGroup, kIdCom1, kIdCom2})
            setEnabled(id, false);
        setText(kIdConnect, fig::kConnected);
        setBold(kIdConnect, true);
        setBold(kIdDisconnect, false);
        setText(kIdDisconnect, fig::kDisconnectText);
        ::SetWindowTextW(ui_.info, widen(name + " Verbindung O.K.").c_str());
        openErrorText_.clear();
        ::EnableWindow(ui_.transmitPane, TRUE);
        ::EnableWindow(ui_.receivePane, TRUE);
        ::SetFocus(ui_.transmitPane);
        if (!handshake_->isAuto())
            setRtsGroupActive(true);
        updateCtsIndicator();
    } catch (const std::exception& error) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        // The beep and the info line tell of the failure; the status bar says what to do.
        ::MessageBeep(MB_OK);
        openErrorText_ = name + " kann nicht geöffnet werden";
        const app::ComPortChoice choice = ports_->choose(name == "COM2" ? 2 : 1);
        const std::vector<comm::PortInfo> found =
            choice.source == app::ComPortChoice::Source::NoneFound ? std::vector<comm::PortInfo>()
                                                                   : comm::listSerialPorts();
        showNote(failureExplainer_.explain(error, choice, found), false);
        select(kIdDisconnect);
    }
}

void MainWindow::disconnectClicked() {
    try {
        port_.closePort();
        showDisconnectedInfo();
    } catch (const std::exception&) {
        // A port that fails to close is gone all the same.
    }
    for (int id : {kIdPortGroup, kIdCom1, kIdCom2})
        setEnabled(id, true);
    setText(kIdDisconnect, fig::kDisconnected);
    setBold(kIdDisconnect, true);
    setBold(kIdConnect, false);
    setText(kIdConnect, fig::kConnectText);
    ::EnableWindow(ui_.transmitPane, FALSE);
    ::EnableWindow(ui_.receivePane, FALSE);
    setRtsGroupActive(false);
}

void MainWindow::showDisconnectedInfo() {
    ::SetWindowTextW(ui_.info, widen(openErrorText_.empty() ? std::string(fig::kConnectionDropped)
                                                            : openErrorText_)
                                   .c_str());
}

void MainWindow::deviceLost() {
    // The same calm path as the Qt window: disconnect, and say so on the info line until the
    // next connect works.
    openErrorText_ = portName() + " Verbindung verloren: das Gerät ist weg";
    select(kIdDisconnect);
}

void MainWindow::autoClicked() {
    handshake_->setMode(app::HandshakeMode::Auto);
    setRtsGroupActive(false);
    if (!isConnected())
        return;
    updateCtsIndicator();
    select(kIdRtsOff);
}

void MainWindow::handClicked() {
    handshake_->setMode(app::HandshakeMode::Hand);
    if (!isConnected())
        return;
    setRtsGroupActive(true);
    handshake_->driveSelectedRts();
    updateCtsIndicator();
}

void MainWindow::updateCtsIndicator() {
    const int id = port_.readModemLine(kCtsLine) ? kIdCtsOn : kIdCtsOff;
    ::CheckRadioButton(window_, kIdCtsOff, kIdCtsOn, id);
}

// A link test borrows the port: the main window's own sending stops, and afterwards it takes
// its events back and drives RTS as its handshake mode says.
void MainWindow::linkTestRunningChanged(bool running) {
    linkTestRunning_ = running;
    if (running) {
        sendCheckTimer_->stop();
        rtsReleaseTimer_->stop();
        showNote(eval::link_texts::kMainWindowNote, false);
        return;
    }
    showNote("", false);
    installPortHandlers();
    if (isConnected())
        guarded([this] {
            port_.setRtsLine(!handshake_->isAuto() && handshake_->rtsOnSelected());
            updateCtsIndicator();
        });
}

void MainWindow::characterTyped(char32_t character) {
    if (linkTestRunning_) {
        showNote(eval::link_texts::kMainWindowNote, false);
        return;
    }
    const std::optional<std::uint8_t> byte = app::cp1252::fromUnicode(character);
    if (!byte) {
        std::wstring shown;
        if (character >= 0x10000) {
            shown.push_back(wchar_t(0xD800 + ((character - 0x10000) >> 10)));
            shown.push_back(wchar_t(0xDC00 + ((character - 0x10000) & 0x3FF)));
        } else {
            shown.push_back(wchar_t(character));
        }
        showNote("Das Zeichen \"" + narrow(shown) +
                     "\" gibt es in Windows-1252 nicht; es wird nicht gesendet.",
                 true);
        return;
    }
    guarded([this, value = *byte] { handshake_->keyTyped(value); });
}

void MainWindow::bytesReceived(std::int32_t count) {
    std::u16string received;
    guarded([this, count, &received] {
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint8_t byte = 0;
            if (port_.readByte(byte))
                received.push_back(characterOf(byte));
        }
    });
    // What was read before a failure is shown all the same.
    receivePane_->addCharacters(received);
}

// Notes show in the status bar's second part, beside the fixed text.
void MainWindow::showNote(const std::string& text, bool timed) {
    ::SendMessageW(ui_.statusBar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(widen(text).c_str()));
    if (timed)
        ::SetTimer(window_, kNoteTimer, kNoteTimeoutMs, nullptr);
    else
        ::KillTimer(window_, kNoteTimer);
}

void MainWindow::openHomePage() {
    const std::wstring address = L"http://" + widen(std::string(KL550R_HOMEPAGE_HOST));
    // The result is not looked at: without a browser there is nothing more the tool can do.
    ::ShellExecuteW(window_, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::command(int id, int notification) {
    switch (id) {
        case kIdCom1:
        case kIdCom2:
        case kIdConnect:
        case kIdDisconnect:
        case kIdAuto:
        case kIdHand:
        case kIdRtsOff:
        case kIdRtsOn:
            if (notification == BN_CLICKED)
                select(id);
            return;
        case kIdWebAddress:
            if (notification == STN_DBLCLK)
                openHomePage();
            return;
        case kIdEndButton:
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
        case kIdLinkTest:
            linkTestWindow_->showAndRaise();
            return;
        default:
            return;
    }
}

void MainWindow::timer(UINT_PTR id) {
    switch (id) {
        case kSendCheckTimer:
            // A one-shot: the handshake arms it again when it needs it.
            sendCheckTimer_->stop();
            guarded([this] { handshake_->sendCheck(); });
            return;
        case kRtsReleaseTimer:
            rtsReleaseTimer_->stop();
            guarded([this] { handshake_->releaseRts(); });
            return;
        case kNoteTimer:
            showNote({}, false);
            return;
        default:
            return;
    }
}

LRESULT MainWindow::controlColor(HDC dc, HWND control) {
    if (control == ui_.transmitPane || control == ui_.receivePane) {
        // A disabled or read-only pane keeps its white page.
        ::SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    ::SetTextColor(dc, textColorOf(::GetDlgCtrlID(control)));
    ::SetBkColor(dc, colorOf(fig::kBackground));
    return reinterpret_cast<LRESULT>(brushOf(fig::kBackground));
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window_, &paint);
            paintMainWindow(window_, dc);
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_CLOSE:
            try {
                port_.closePort();
                showDisconnectedInfo();
            } catch (const std::exception&) {
                // Closing the window goes on whatever the port says.
            }
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<MainWindow>(window, message, lParam);
    if (self == nullptr || self->window_ == nullptr || !self->ui_.statusBar)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace win32app
