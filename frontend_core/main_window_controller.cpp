#include "main_window_controller.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "cp1252.h"
#include "window_figures.h"

namespace app {

namespace fig = figures::main_window;

namespace {

char16_t characterOf(std::uint8_t byte) {
    return char16_t(cp1252::toUnicode(byte));
}

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

}  // namespace

MainWindowController::MainWindowController(comm::SerialPort& port, MainWindowView& view,
                                           HandshakeTimers timers, const HandshakeClock& clock)
    : port_(port),
      view_(view),
      timers_(timers),
      line_(port),
      handshake_(line_, timers, clock,
                 {[this](std::uint8_t byte) { view_.addTransmitted(characterOf(byte)); },
                  [this](const PendingTransmit& refused, HandshakeTime when) {
                      notSent(refused, when);
                  }}) {
    port_.setBaudrate(comm::Baudrate::Br9600);
    // DCD (Rlsd) is for the link test, which listens for the other station's carrier before it
    // keys; the window itself does not follow it.
    port_.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                            comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
    installPortHandlers();
    startDisconnected();
}

void MainWindowController::installPortHandlers() {
    port_.onCts([this](comm::SerialPort&) { guarded([this] { updateCtsIndicator(); }); });
    port_.onRxChar([this](comm::SerialPort&, std::int32_t count) { bytesReceived(count); });
    port_.onDeviceLost([this](comm::SerialPort&) { guarded([this] { deviceLost(); }); });
    port_.onTxEmpty(nullptr);
}

// No exception leaves a handler: what the port raises is shown, and the window goes on.
template <typename Action>
void MainWindowController::guarded(Action&& action) {
    try {
        action();
    } catch (...) {
        view_.showError(textOf(std::current_exception()));
    }
}

// The window as it opens: empty panes, disconnected (the info line says so), COM1, Auto.
void MainWindowController::startDisconnected() {
    view_.clearPanes();
    view_.check(MainButton::Disconnect);
    guarded([this] { disconnect(); });
    view_.check(MainButton::Com1);
    openErrorText_.clear();
}

bool MainWindowController::isSelected(MainButton button) const {
    switch (button) {
        case MainButton::Com1:
            return !com2_;
        case MainButton::Com2:
            return com2_;
        case MainButton::Connect:
            return connectSelected_;
        case MainButton::Disconnect:
            return !connectSelected_;
        case MainButton::Auto:
            return handshake_.isAuto();
        case MainButton::Hand:
            return !handshake_.isAuto();
        case MainButton::RtsOff:
            return !handshake_.rtsOnSelected();
        case MainButton::RtsOn:
            return handshake_.rtsOnSelected();
    }
    return false;
}

void MainWindowController::select(MainButton button) {
    if (isSelected(button))
        return;
    view_.check(button);
    guarded([this, button] {
        switch (button) {
            case MainButton::Com1:
            case MainButton::Com2:
                com2_ = button == MainButton::Com2;
                return;
            case MainButton::Connect:
                connect();
                return;
            case MainButton::Disconnect:
                disconnect();
                return;
            case MainButton::Auto:
                selectAuto();
                return;
            case MainButton::Hand:
                selectHand();
                return;
            case MainButton::RtsOff:
            case MainButton::RtsOn:
                handshake_.selectRts(button == MainButton::RtsOn);
                return;
        }
    });
}

void MainWindowController::connect() {
    connectSelected_ = true;
    const std::string name = portName();
    // A failure's reason stays until the next attempt, not for a few seconds: it explains the
    // failure text that the info line keeps until then. A new attempt makes it stale.
    view_.showNote({}, NoteLifetime::UntilReplaced);
    try {
        port_.setDeviceName(name);
        openPort();
        view_.showConnected(true);
        view_.setInfoText(name + " Verbindung O.K.");
        openErrorText_.clear();
        view_.focusTransmitPane();
        if (!handshake_.isAuto())
            view_.setRtsGroupActive(true);
        // A CTS line that cannot be read fails the connect like a port that cannot be opened.
        updateCtsIndicator();
    } catch (const std::exception& error) {
        // The user learns of the failure from the beep and the info line; the status bar's
        // note adds what can be done about it.
        view_.beep();
        openErrorText_ = name + " kann nicht geöffnet werden";
        if (explainFailure_)
            view_.showNote(explainFailure_(name, error), NoteLifetime::UntilReplaced);
        select(MainButton::Disconnect);
    }
}

void MainWindowController::openPort() {
    view_.setBusy(true);
    try {
        port_.openPort();
    } catch (...) {
        view_.setBusy(false);
        throw;
    }
    view_.setBusy(false);
}

void MainWindowController::disconnect() {
    connectSelected_ = false;
    try {
        port_.closePort();
        showDisconnectedInfo();
    } catch (const std::exception&) {
        // A port that fails to close is gone all the same; there is nothing to tell.
    }
    view_.showConnected(false);
    view_.setRtsGroupActive(false);
}

void MainWindowController::showDisconnectedInfo() {
    view_.setInfoText(openErrorText_.empty() ? std::string(fig::kConnectionDropped)
                                             : openErrorText_);
}

void MainWindowController::deviceLost() {
    // The same calm path for an unplugged adapter, a hung-up tty and a server that went away:
    // the window disconnects and says so on the info line, like a failed connect, until the
    // next connect works.
    openErrorText_ = portName() + " Verbindung verloren: das Gerät ist weg";
    select(MainButton::Disconnect);
}

void MainWindowController::windowClosing() {
    try {
        port_.closePort();
        showDisconnectedInfo();
    } catch (...) {
        // Closing the window goes on whatever the port says.
    }
}

void MainWindowController::selectAuto() {
    handshake_.setMode(HandshakeMode::Auto);
    view_.setRtsGroupActive(false);
    if (!isConnected())
        return;
    updateCtsIndicator();
    select(MainButton::RtsOff);
}

void MainWindowController::selectHand() {
    handshake_.setMode(HandshakeMode::Hand);
    if (!isConnected())
        return;
    view_.setRtsGroupActive(true);
    handshake_.driveSelectedRts();
    updateCtsIndicator();
}

void MainWindowController::updateCtsIndicator() {
    view_.showCts(port_.readModemLine(comm::ModemLine::Cts));
}

void MainWindowController::characterTyped(char32_t character) {
    if (linkTestRunning_) {
        view_.showNote(kLinkTestNote, NoteLifetime::UntilReplaced);
        return;
    }
    const std::optional<std::uint8_t> byte = cp1252::fromUnicode(character);
    if (!byte) {
        view_.showNote("Das Zeichen \"" + utf8Of(character) +
                           "\" gibt es in Windows-1252 nicht; es wird nicht gesendet.",
                       NoteLifetime::Short);
        return;
    }
    guarded([this, value = *byte] { handshake_.keyTyped(value); });
}

void MainWindowController::sendCheckDue() {
    timers_.sendCheck.stop();
    guarded([this] { handshake_.sendCheck(); });
}

void MainWindowController::rtsReleaseDue() {
    timers_.rtsRelease.stop();
    guarded([this] { handshake_.releaseRts(); });
}

void MainWindowController::bytesReceived(std::int32_t count) {
    std::u16string received;
    guarded([this, count, &received] {
        std::array<std::uint8_t, 4096> buffer{};
        for (std::int32_t left = count; left > 0;) {
            const auto wanted = std::min<std::int32_t>(left, std::int32_t(buffer.size()));
            const std::int32_t got = port_.readBytes(std::span(buffer.data(), size_t(wanted)));
            if (got <= 0)
                break;
            for (std::int32_t i = 0; i < got; ++i)
                received.push_back(characterOf(buffer[size_t(i)]));
            left -= got;
        }
    });
    // What was read before a failure is shown all the same.
    if (!received.empty())
        view_.addReceived(received);
}

void MainWindowController::notSent(const PendingTransmit& refused, HandshakeTime when) {
    if (recordNotSent_)
        recordNotSent_(refused, when);
    view_.appendTransmitLine(u" CTS-Fehler; \"" + refused.text() + u"\" wurde(n) nicht gesendet ");
}

// A link test borrows the port: the window's own sending stops, and afterwards it takes its
// events back and drives RTS as its handshake mode says.
void MainWindowController::setLinkTestRunning(bool running) {
    linkTestRunning_ = running;
    if (running) {
        timers_.sendCheck.stop();
        timers_.rtsRelease.stop();
        view_.showNote(kLinkTestNote, NoteLifetime::UntilReplaced);
        return;
    }
    view_.showNote({}, NoteLifetime::UntilReplaced);
    installPortHandlers();
    // A measurement of the link-test window lends the device out with the port closed and
    // opens it again when done: a disconnect chosen meanwhile holds.
    if (!connectSelected_ && isConnected()) {
        try {
            port_.closePort();
        } catch (const std::exception&) {
            // A port that fails to close is gone all the same.
        }
    }
    if (isConnected()) {
        guarded([this] {
            port_.setRtsLine(!handshake_.isAuto() && handshake_.rtsOnSelected());
            updateCtsIndicator();
        });
    }
}

}  // namespace app
