// What the main window's controller asks of a face (Qt or Win32). Every call only shows
// something: none runs a handler of the window or calls back into the controller, and none
// throws.
#pragma once

#include <string>

namespace app {

/// The main window's radio buttons, in pairs: checking one unchecks its partner.
enum class MainButton { Com1, Com2, Connect, Disconnect, Auto, Hand, RtsOff, RtsOn };

/// How long a status note stays.
enum class NoteLifetime {
    UntilReplaced,  // a reason that explains the info line: until the next attempt
    Short,          // about one typed character: a few seconds (kShortNoteMs)
};

class MainWindowView {
  public:
    static constexpr int kShortNoteMs = 5000;

    virtual ~MainWindowView() = default;

    /// Checks `button` and unchecks its partner.
    virtual void check(MainButton button) = 0;
    /// The look of a connected or disconnected window: the connection pair's texts and bold
    /// face, the port group active only while disconnected, the panes enabled only while
    /// connected.
    virtual void showConnected(bool connected) = 0;
    virtual void setRtsGroupActive(bool active) = 0;
    virtual void showCts(bool on) = 0;
    virtual void setInfoText(const std::string& text) = 0;
    /// The status bar's note beside its fixed text; an empty text removes it.
    virtual void showNote(const std::string& text, NoteLifetime lifetime) = 0;
    virtual void clearPanes() = 0;
    /// A byte sent, echoed in the transmit pane.
    virtual void addTransmitted(char16_t character) = 0;
    /// A line of its own in the transmit pane (the CTS error text).
    virtual void appendTransmitLine(const std::u16string& line) = 0;
    virtual void addReceived(const std::u16string& text) = 0;
    virtual void focusTransmitPane() = 0;
    virtual void beep() = 0;
    /// A wait cursor while a port opens (a network port may take a moment).
    virtual void setBusy(bool busy) = 0;
    /// A failure no other text covers, in a message box.
    virtual void showError(const std::string& text) = 0;
};

}  // namespace app
