// The fixed figures of the tool's windows, the same for every toolkit: positions and sizes in
// pixels of the client area, texts (UTF-8), fonts, colours, and the controls' names. The Qt
// front end and the Win32 front end both build their windows from these.
#pragma once

#include <cstdint>
#include <string>

namespace app::figures {

struct Rect {
    int x;
    int y;
    int width;
    int height;
};

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

/// A face and its character height in pixels.
struct Font {
    const char* face;
    int pixelSize;
    bool bold = false;
};

/// A control: its name, its text and where it sits in its parent.
struct Placed {
    const char* name;
    const char* text;
    Rect geometry;
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kMaroon{128, 0, 0};
inline constexpr Rgb kPurple{128, 0, 128};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kGrey{128, 128, 128};

inline constexpr Font kBaseFont{"MS Sans Serif", 11};
inline constexpr Font kHeadingFont{"Arial", 16, true};
inline constexpr Font kGroupFont{"Arial", 13, true};
inline constexpr Font kRadioFont{"Arial", 13};
inline constexpr Font kPinNoteFont{"Arial", 9};
inline constexpr Font kPaneFont{"Courier New", 13};

inline constexpr char kHomePageHint[] = "ein Doppelklick öffnet die Homepage";

/// "KL-550-R   Evaluation-Tool    " and the home page's host.
std::string mainWindowTitle(const std::string& homePageHost);

namespace main_window {

inline constexpr Rgb kBackground{231, 228, 203};
/// The client area below the menu bar, status bar included.
inline constexpr int kClientWidth = 788;
inline constexpr int kClientHeight = 344;
inline constexpr int kStatusBarHeight = 19;
inline constexpr char kStatusText[] =
    "  9600 Baud ; 1 Start ; 8 Data ; 1 Stop ; no Parity ;  used Pins: RxD / TxD / RTS / CTS";

// Menus: Datei (a separator, Beenden), Options (the two clear entries), a blank entry, Help.
inline constexpr char kFileMenu[] = "&Datei";
inline constexpr char kQuit[] = "&Beenden";
inline constexpr char kOptionsMenu[] = "&Options";
inline constexpr char kClearTransmit[] = "clear 'Senden'";
inline constexpr char kClearReceive[] = "clear 'Empfangen'";
inline constexpr char kBlankEntry[] = " ";
inline constexpr char kHelp[] = "&Help";

// On the client area.
inline constexpr Placed kTransmitHeading{"Label1", "Senden", {144, 1, 59, 19}};
inline constexpr Placed kReceiveHeading{"Label2", "Empfangen", {536, 1, 88, 19}};
inline constexpr Placed kTransmitPane{"MTx", "MTx", {8, 19, 377, 190}};
inline constexpr Placed kReceivePane{"MRx", "MRx", {400, 19, 377, 190}};
inline constexpr Placed kPanel{"Panel1", "", {8, 216, 769, 105}};

// On the panel.
inline constexpr Placed kPortGroup{"GBCOM", " COM Port Auswahl ", {8, 10, 137, 65}};
inline constexpr Placed kConnectionGroup{
    "GBverbinden", " serielle Verbindung ", {152, 10, 145, 65}};
inline constexpr Placed kHandshakeGroup{"GBHandshake", " Handshake ", {304, 10, 97, 65}};
inline constexpr Placed kRtsGroup{"GBRTS", " RTS (Pin 7) ", {408, 10, 97, 65}};
inline constexpr Placed kCtsGroup{"GBCTS", "CTS (Pin 8) ", {512, 10, 97, 65}};
inline constexpr Placed kSeparator{"Panel2", "", {8, 78, 753, 3}};
inline constexpr Placed kWebAddress{"webadresse", "", {616, 16, 145, 25}};
inline constexpr Placed kEndButton{"Button2", "ENDE", {616, 48, 145, 25}};
inline constexpr Placed kInfo{"info", "Einstellungen vornehmen ...", {16, 84, 737, 18}};

// In their groups.
inline constexpr Placed kCom1{"BCom1", "COM1", {8, 20, 113, 17}};
inline constexpr Placed kCom2{"BCom2", "COM2", {8, 40, 113, 17}};
inline constexpr Placed kConnect{"Bverbinden", "Verbinden", {16, 20, 113, 17}};
inline constexpr Placed kDisconnect{"Btrennen", "Getrennt", {16, 40, 113, 17}};
inline constexpr Placed kAuto{"BAuto", "Auto", {16, 20, 57, 17}};
inline constexpr Placed kHand{"BHand", "Hand", {16, 40, 57, 17}};
inline constexpr Placed kRtsOff{"BRTSH", "H (-12V)", {16, 19, 73, 17}};
inline constexpr Placed kRtsOn{"BRTSL", "L (+12V)", {16, 35, 73, 17}};
inline constexpr Placed kRtsNote{"Label3", "(Ausgang)", {40, 51, 42, 12}};
inline constexpr Placed kCtsOff{"BCTSH", "H (-12V)", {16, 20, 73, 17}};
inline constexpr Placed kCtsOn{"BCTSL", "L (+12V)", {16, 35, 73, 17}};
inline constexpr Placed kCtsNote{"Label4", "(Eingang)", {40, 51, 39, 12}};

// The texts the connection buttons and the info line change to.
inline constexpr char kConnected[] = "Verbunden";
inline constexpr char kConnectText[] = "Verbinden";
inline constexpr char kDisconnected[] = "Getrennt";
inline constexpr char kDisconnectText[] = "trennen";
inline constexpr char kConnectionDropped[] = "Verbindung getrennt";

}  // namespace main_window

namespace help_window {

inline constexpr Rgb kBackground{247, 221, 196};
/// Client area of an outer window of 729 x 642 with the usual frame and title bar.
inline constexpr int kClientWidth = 721;
inline constexpr int kClientHeight = 615;
inline constexpr char kName[] = "helpform";
inline constexpr char kTitle[] = "Hilfe zur Sender-Konfiguration";

inline constexpr Font kTextFont{"Arial", 12};
inline constexpr Font kLabelFont{"Arial", 13, true};
inline constexpr Font kCaptionFont{"Arial", 11, true};

inline constexpr Placed kCloseButton{"closebutton", "o.k.", {16, 568, 689, 33}};
inline constexpr Placed kText{"Memo1", "", {16, 16, 689, 457}};
inline constexpr Placed kIssue{"Label9", "Stand 2026", {24, 480, 67, 16}};
inline constexpr Placed kContact{"Label8", "Kontakt / Software-Updates:", {104, 480, 176, 16}};
/// The maker's address, in green.
inline constexpr Placed kContactLines[] = {
    {"Firma", "Musterfirma GmbH", {24, 496, 180, 16}},
    {"strasse", "Beispielstraße 1", {24, 512, 180, 16}},
    {"ort", "12345 Musterstadt", {24, 528, 180, 16}},
    {"tel", "Tel.: 0000 / 000000", {224, 496, 180, 16}},
    {"fax", "Fax: 0000 / 000001", {224, 512, 180, 16}},
    {"email", "info@example.com", {224, 528, 180, 16}},
};
inline constexpr Placed kHomePagePanel{"homepage", "", {416, 496, 289, 49}};
// On the home-page panel.
inline constexpr Placed kHomePageCaption{"Label6", "homepage:", {112, 4, 62, 14}};
inline constexpr Placed kHomePageUrl{"url", "", {64, 25, 162, 19}};

}  // namespace help_window

}  // namespace app::figures
