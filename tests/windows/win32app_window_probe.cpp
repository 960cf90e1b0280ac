// Reads kl550r.exe's windows back from outside, through Win32 messages, as a user's tools
// would: finds the main window, and checks each control's text, place and state against the
// figures the Qt front end is built from (frontend_core/window_figures.h).
//   win32app_window_probe layout      the main window as it starts
//   win32app_window_probe behaviour   the help window, a failed connect, then closes the tool
//   win32app_window_probe talk        connects, types, waits for the other side's text
//   win32app_window_probe lost        once the far end is gone: the lost-device path, closes
//   win32app_window_probe linktest CSV  connects, opens Options › Linktest …, checks its texts,
//                                     runs the test at the defaults, exports the table to CSV
//                                     (a Windows path); prints "sent: N"
//   win32app_window_probe end         closes the tool with ENDE
// Prints each mismatch; exits 1 if there was one.
#include "win32_api.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "control_ids.h"
#include "eval/link_test_texts.h"
#include "help_text.h"
#include "wide_text.h"
#include "window_figures.h"

namespace {

using namespace win32app;
namespace figures = app::figures;
namespace fig = app::figures::main_window;
using std::chrono::steady_clock;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("MISMATCH: %s\n", what.c_str());
    }
}

std::wstring textOf(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(std::size_t(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(window, WM_GETTEXT, WPARAM(text.size()),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(copied));
    return text;
}

// Waits for a condition with a generous deadline: Wine can take long to start a program.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(90)) {
    const auto end = steady_clock::now() + deadline;
    while (!condition()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

figures::Rect clientRectOf(HWND control, HWND window) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    return {int(rect.left), int(rect.top), int(rect.right - rect.left),
            int(rect.bottom - rect.top)};
}

std::string describe(figures::Rect r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

void checkPlace(HWND control, HWND window, figures::Rect expected, const std::string& name) {
    const figures::Rect actual = clientRectOf(control, window);
    check(actual.x == expected.x && actual.y == expected.y && actual.width == expected.width &&
              actual.height == expected.height,
          name + " at " + describe(actual) + ", expected " + describe(expected));
}

void checkText(HWND control, const std::string& expected, const std::string& name) {
    const std::string actual = narrow(textOf(control));
    check(actual == expected, name + " says \"" + actual + "\", expected \"" + expected + "\"");
}

bool checked(HWND window, int id) {
    return ::SendMessageW(::GetDlgItem(window, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

HWND findMainWindow() {
    HWND window = nullptr;
    // Visible only once all its controls are there.
    waitFor([&] {
        window = ::FindWindowW(kMainWindowClass, nullptr);
        return window != nullptr && ::IsWindowVisible(window);
    });
    return window;
}

void checkLayout(HWND window) {
    checkText(window, figures::mainWindowTitle(KL550R_HOMEPAGE_HOST), "title");
    RECT client{};
    ::GetClientRect(window, &client);
    check(client.right == fig::kClientWidth && client.bottom == fig::kClientHeight,
          "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    for (const ControlFigure& figure : kMainWindowControls) {
        HWND control = ::GetDlgItem(window, figure.id);
        const std::string name = figure.placed->name;
        check(control != nullptr, name + " is there");
        if (control == nullptr)
            continue;
        checkPlace(control, window, figure.clientRect(), name);
        std::string text = figure.placed->text;
        if (figure.id == kIdTransmitPane || figure.id == kIdReceivePane)
            text.clear();  // emptied as the window starts disconnected
        else if (figure.id == kIdWebAddress)
            text = KL550R_HOMEPAGE_HOST;
        else if (figure.id == kIdInfo)
            text = fig::kConnectionDropped;  // the disconnect the window starts with
        checkText(control, text, name);
    }
    HWND statusBar = ::GetDlgItem(window, kIdStatusBar);
    checkText(statusBar, fig::kStatusText, "StatusBar1");
    checkPlace(
        statusBar, window,
        {0, fig::kClientHeight - fig::kStatusBarHeight, fig::kClientWidth, fig::kStatusBarHeight},
        "StatusBar1");
    // The state it starts in.
    for (int id : {kIdCom1, kIdDisconnect, kIdAuto, kIdRtsOff, kIdCtsOn})
        check(checked(window, id), std::to_string(id) + " is selected");
    for (int id : {kIdCom2, kIdConnect, kIdHand, kIdRtsOn, kIdCtsOff})
        check(!checked(window, id), std::to_string(id) + " is not selected");
    for (int id : {kIdTransmitPane, kIdReceivePane, kIdRtsGroup, kIdRtsOff, kIdRtsOn, kIdCtsGroup,
                   kIdCtsOff, kIdCtsOn})
        check(!::IsWindowEnabled(::GetDlgItem(window, id)), std::to_string(id) + " is disabled");
    check(::GetMenu(window) != nullptr, "a menu bar");
}

void checkHelpWindow(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdHelp, 0), 0);
    HWND help = nullptr;
    check(waitFor([&] {
              help = ::FindWindowW(kHelpWindowClass, nullptr);
              return help != nullptr && ::IsWindowVisible(help);
          }),
          "Help opens the help window");
    if (help == nullptr)
        return;
    namespace hfig = figures::help_window;
    checkText(help, hfig::kTitle, "help title");
    RECT client{};
    ::GetClientRect(help, &client);
    check(client.right == hfig::kClientWidth && client.bottom == hfig::kClientHeight,
          "help client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    std::string text;
    for (const std::string& line : app::helpTextLines())
        text += (text.empty() ? "" : "\r\n") + line;
    checkText(::GetDlgItem(help, kIdHelpText), text, "Memo1");
    checkPlace(::GetDlgItem(help, kIdHelpText), help, hfig::kText.geometry, "Memo1");
    checkPlace(::GetDlgItem(help, kIdHelpClose), help, hfig::kCloseButton.geometry, "closebutton");
    checkText(::GetDlgItem(help, kIdHelpClose), hfig::kCloseButton.text, "closebutton");
    int id = kIdHelpContactLines;
    for (const figures::Placed& line : hfig::kContactLines) {
        checkText(::GetDlgItem(help, id), line.text, line.name);
        checkPlace(::GetDlgItem(help, id++), help, line.geometry, line.name);
    }
    checkText(::GetDlgItem(help, kIdHelpHomePageUrl), KL550R_HOMEPAGE_HOST, "url");
    ::SendMessageW(::GetDlgItem(help, kIdHelpClose), BM_CLICK, 0, 0);
    check(waitFor([&] { return !::IsWindowVisible(help); }), "o.k. hides the help window");
}

// COM1 leads to a network port that nobody serves (the test's command line): the connect
// fails with the Qt front end's texts, and the window stays disconnected.
void checkFailedConnect(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdConnect, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, kIdConnect)));
    HWND info = ::GetDlgItem(window, kIdInfo);
    const std::string expected = "COM1 kann nicht geöffnet werden";
    check(waitFor([&] { return narrow(textOf(info)) == expected; }),
          "info after a failed connect: \"" + narrow(textOf(info)) + "\"");
    check(checked(window, kIdDisconnect) && !checked(window, kIdConnect),
          "disconnected after a failed connect");
}

// COM1 leads to the simulator's modem A, whose modem B has the Linux tool: what is typed here
// goes out over the radio, and what the Linux side types comes in.
void checkTalk(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdConnect, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, kIdConnect)));
    HWND info = ::GetDlgItem(window, kIdInfo);
    check(waitFor([&] { return narrow(textOf(info)) == "COM1 Verbindung O.K."; }),
          "connected: \"" + narrow(textOf(info)) + "\"");
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    HWND receive = ::GetDlgItem(window, kIdReceivePane);
    for (wchar_t c : std::wstring(L"from windows"))
        ::PostMessageW(transmit, WM_CHAR, c, 1);
    check(
        waitFor([&] { return narrow(textOf(transmit)).find("from windows") != std::string::npos; }),
        "sent: \"" + narrow(textOf(transmit)) + "\"");
    check(waitFor([&] { return narrow(textOf(receive)).find("from linux") != std::string::npos; }),
          "received: \"" + narrow(textOf(receive)) + "\"");
}

// The simulator behind COM1 went away (the test ended it): the window takes the same calm
// path as the Qt one, disconnected, with the reason on the info line.
void checkDeviceLost(HWND window) {
    HWND info = ::GetDlgItem(window, kIdInfo);
    const std::string expected = "COM1 Verbindung verloren: das Gerät ist weg";
    check(waitFor([&] { return narrow(textOf(info)) == expected; }),
          "info after the device was lost: \"" + narrow(textOf(info)) + "\"");
    check(checked(window, kIdDisconnect) && !checked(window, kIdConnect),
          "disconnected after the device was lost");
    check(!::IsWindowEnabled(::GetDlgItem(window, kIdTransmitPane)),
          "the transmit pane is disabled again");
}

void connect(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdConnect, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, kIdConnect)));
    HWND info = ::GetDlgItem(window, kIdInfo);
    check(waitFor([&] { return narrow(textOf(info)) == "COM1 Verbindung O.K."; }),
          "connected: \"" + narrow(textOf(info)) + "\"");
}

void click(HWND window, int id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

// The link-test window's controls say the shared texts, as the Qt window's do.
void checkLinkTestTexts(HWND linkTest) {
    namespace texts = eval::link_texts;
    checkText(linkTest, texts::kWindowTitle, "link-test title");
    const std::pair<int, const char*> controls[] = {
        {kIdLtSettingsGroup, texts::kSettingsGroup},
        {kIdLtFiguresGroup, texts::kFiguresGroup},
        {kIdLtRoleLabel, texts::kRoleLabel},
        {kIdLtLengthLabel, texts::kLengthLabel},
        {kIdLtCountLabel, texts::kCountLabel},
        {kIdLtContinuous, texts::kContinuous},
        {kIdLtPauseLabel, texts::kPauseLabel},
        {kIdLtTurnaroundLabel, texts::kTurnaroundLabel},
        {kIdLtAwaitEcho, texts::kAwaitEcho},
        {kIdLtStart, texts::kStart},
        {kIdLtStop, texts::kStop},
        {kIdLtExport, texts::kExportCsv},
        {kIdLtRole, texts::kRoles[0]},
    };
    for (const auto& [id, text] : controls)
        checkText(::GetDlgItem(linkTest, id), text, "link-test control " + std::to_string(id));
    const std::pair<int, const texts::FieldRange*> fields[] = {
        {kIdLtLength, &texts::kLengthRange},
        {kIdLtCount, &texts::kCountRange},
        {kIdLtPause, &texts::kPauseRange},
        {kIdLtTurnaround, &texts::kTurnaroundRange},
    };
    for (const auto& [id, range] : fields)
        checkText(::GetDlgItem(linkTest, id), std::to_string(range->initial),
                  "link-test field " + std::to_string(id));
    for (std::size_t i = 0; i < texts::kFigures.size(); ++i) {
        const int index = static_cast<int>(i);
        checkText(::GetDlgItem(linkTest, kIdLtFigureLabels + index),
                  std::string(texts::kFigures[i].label) + ":", texts::kFigures[i].name);
        checkText(::GetDlgItem(linkTest, kIdLtFigureValues + index), texts::kNone,
                  texts::kFigures[i].name);
    }
    HWND table = ::GetDlgItem(linkTest, kIdLtTable);
    HWND header = reinterpret_cast<HWND>(::SendMessageW(table, LVM_GETHEADER, 0, 0));
    check(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) == texts::kFrameColumnCount,
          "the frame table has its columns");
    check(!::IsWindowEnabled(::GetDlgItem(linkTest, kIdLtStop)), "Stopp is off while idle");
}

// The common save dialog of the export: the probe types the path and presses Save.
bool exportThroughDialog(HWND linkTest, const std::wstring& path) {
    click(linkTest, kIdLtExport);
    HWND dialog = nullptr;
    const std::wstring title = widen(eval::link_texts::kExportTitle);
    if (!waitFor([&] { return (dialog = ::FindWindowW(L"#32770", title.c_str())) != nullptr; }))
        return false;
    // The file name field: a combo box (cmb13) in the Explorer-style dialog, an edit (edt1) in
    // the older one.
    HWND name = ::GetDlgItem(dialog, 0x47c);
    if (name == nullptr)
        name = ::GetDlgItem(dialog, 0x480);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return waitFor([&] { return !::IsWindow(dialog); });
}

// COM1 leads to the simulator's modem A, whose modem B has the Linux receiver: the window's
// test at its defaults, then its table exported.
void checkLinkTest(HWND window, const std::wstring& csvPath) {
    namespace texts = eval::link_texts;
    connect(window);
    // The menu's entry itself cannot be read from another process under Wine (its menus live
    // in the process that made them); the command it sends is the same.
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdLinkTest, 0), 0);
    HWND linkTest = nullptr;
    check(waitFor([&] {
              linkTest = ::FindWindowW(kLinkTestWindowClass, nullptr);
              return linkTest != nullptr && ::IsWindowVisible(linkTest);
          }),
          "Options › Linktest … opens the link-test window");
    if (linkTest == nullptr)
        return;
    checkLinkTestTexts(linkTest);
    click(linkTest, kIdLtStart);
    HWND outcome = ::GetDlgItem(linkTest, kIdLtFigureValues);
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    check(waitFor([&] { return ::IsWindowEnabled(::GetDlgItem(linkTest, kIdLtStop)); }),
          "Stopp is on while the test runs");
    // Typed keys are refused while the test has the port: nothing reaches the pane.
    ::PostMessageW(transmit, WM_CHAR, L'x', 1);
    check(waitFor([&] { return narrow(textOf(outcome)) != texts::kNone; }), "figures appear");
    check(waitFor([&] { return narrow(textOf(outcome)) == "abgeschlossen"; },
                  std::chrono::seconds(120)),
          "outcome \"" + narrow(textOf(outcome)) + "\"");
    check(narrow(textOf(transmit)).find('x') == std::string::npos,
          "the transmit pane refused a key during the test");
    const std::string sent = narrow(
        textOf(::GetDlgItem(linkTest, kIdLtFigureValues + static_cast<int>(texts::Figure::Sent))));
    std::printf("sent: %s\n", sent.c_str());
    HWND table = ::GetDlgItem(linkTest, kIdLtTable);
    const auto rows = static_cast<std::size_t>(::SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
    check(std::to_string(rows) == sent, "the table lists " + std::to_string(rows) + " frames");
    check(exportThroughDialog(linkTest, csvPath), "the save dialog took the path");
    std::ifstream file{std::filesystem::path(csvPath), std::ios::binary};
    const std::string csv{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t lines = 0;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2))
        ++lines;
    check(lines == rows + 1, "the CSV has " + std::to_string(lines) + " lines for " +
                                 std::to_string(rows) + " frames");
    checkText(::GetDlgItem(linkTest, kIdLtNote), texts::exportedNote(narrow(csvPath)),
              "note after the export");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string phase = argc > 1 ? argv[1] : "layout";
    HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("MISMATCH: no main window of kl550r.exe appeared\n");
        return 1;
    }
    if (phase == "layout") {
        checkLayout(window);
    } else if (phase == "talk") {
        checkTalk(window);
    } else if (phase == "linktest" && argc > 2) {
        checkLinkTest(window, widen(std::string(argv[2])));
    } else if (phase == "end") {
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    } else if (phase == "lost") {
        checkDeviceLost(window);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    } else {
        checkHelpWindow(window);
        checkFailedConnect(window);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    }
    std::printf("%s: %d mismatches\n", phase.c_str(), failures);
    return failures == 0 ? 0 : 1;
}
