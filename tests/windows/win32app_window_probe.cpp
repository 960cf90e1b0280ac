// Reads kl550r.exe's windows back from outside, through Win32 messages, as a user's tools
// would: finds the main window, and checks each control's text, place and state against the
// figures the Qt front end is built from (frontend_core/window_figures.h).
//   win32app_window_probe layout      the main window as it starts
//   win32app_window_probe behaviour   the help window, the link-test window resized, a failed
//                                     connect, then closes the tool
//   win32app_window_probe talk        connects, types, waits for the other side's text
//   win32app_window_probe lost        once the far end is gone: the lost-device path, closes
//   win32app_window_probe ports URL   the port dialog: lists the session's COM ports; keeps URL
//                                     for COM1 and the listed second port for COM2; closes
//   win32app_window_probe kept URL    after a restart: the dialog shows both, COM1 connects
//   win32app_window_probe keyboard    help keys, Tab order, Tab not typed, focus back, wrapping
//   win32app_window_probe select      selects part of the received text
//   win32app_window_probe selection   the selection stayed while more text came in
//   win32app_window_probe resources EXE   kl550r.exe's manifest, icon and version information
//   win32app_window_probe show-all    opens the help window and the port dialog
//   win32app_window_probe hide-all    closes them again with Escape
//   win32app_window_probe forget      empties the port dialog's fields, closes
//   win32app_window_probe linktest CSV [ARCHIVE]  connects, opens Options › Linktest …, checks its
//   texts,
//                                     runs the test at the defaults, exports the table to CSV
//                                     (a Windows path); prints "sent: N"; with ARCHIVE (the
//                                     tool's --archive) checks the run was stored there
//   win32app_window_probe archive FILE CSV  stores three runs in the archive FILE the tool was
//                                     started with (--archive), opens Options › Messreihen …,
//                                     reads the list back, filters, edits a note, opens a run
//                                     and a comparison, exports a run's frames to CSV, deletes
//                                     a run; the archive itself is the truth for each step;
//                                     closes the tool
//   win32app_window_probe timeline DIR  connects, starts the session log, opens Options ›
//                                     Zeitachse und Messwerte …, checks its texts, types "hi",
//                                     waits for the figures, stops the log, exports CSV and PNG
//                                     into DIR (a Windows path) and checks the files
//   win32app_window_probe end         closes the tool with ENDE
// Prints each mismatch; exits 1 if there was one.
#include "win32_api.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archive/run_archive.h"
#include "control_ids.h"
#include "eval/link_test_texts.h"
#include "eval/trace_csv.h"
#include "help_text.h"
#include "run_archive_model.h"
#include "timeline_texts.h"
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
    for (int id : {kIdTransmitPane, kIdReceivePane, kIdRtsGroup, kIdRtsOff, kIdRtsOn})
        check(!::IsWindowEnabled(::GetDlgItem(window, id)), std::to_string(id) + " is disabled");
    // The CTS indicator stays legible (not drawn disabled) but takes no focus.
    for (int id : {kIdCtsGroup, kIdCtsOff, kIdCtsOn, kIdCtsNote}) {
        HWND control = ::GetDlgItem(window, id);
        check(::IsWindowEnabled(control) &&
                  (::GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) == 0,
              std::to_string(id) + " is legible and no Tab stop");
    }
    // No empty field beside the fixed text while there is no note.
    const LRESULT parts = ::SendMessageW(::GetDlgItem(window, kIdStatusBar), SB_GETPARTS, 0, 0);
    check(parts == 1, "the status bar has " + std::to_string(parts) + " fields, expected 1");
    check(::GetMenu(window) != nullptr, "a menu bar");
}

// Made larger, the help window gives the room to its text; o.k. stays at the bottom, as wide
// as the text, and the home-page panel keeps its distance to the bottom right corner.
void checkHelpResize(HWND help) {
    namespace hfig = figures::help_window;
    check((::GetWindowLongPtrW(help, GWL_STYLE) & WS_THICKFRAME) != 0, "the help window resizes");
    RECT frame{};
    ::GetWindowRect(help, &frame);
    constexpr int kWider = 120;
    constexpr int kTaller = 80;
    ::SetWindowPos(help, nullptr, 0, 0, frame.right - frame.left + kWider,
                   frame.bottom - frame.top + kTaller, SWP_NOMOVE | SWP_NOZORDER);
    figures::Rect text = hfig::kText.geometry;
    text.width += kWider;
    text.height += kTaller;
    checkPlace(::GetDlgItem(help, kIdHelpText), help, text, "Memo1, resized");
    figures::Rect close = hfig::kCloseButton.geometry;
    close.y += kTaller;
    close.width += kWider;
    checkPlace(::GetDlgItem(help, kIdHelpClose), help, close, "closebutton, resized");
    const figures::Rect panel = hfig::kHomePagePanel.geometry;
    const figures::Rect url = hfig::kHomePageUrl.geometry;
    checkPlace(::GetDlgItem(help, kIdHelpHomePageUrl), help,
               {panel.x + kWider + url.x, panel.y + kTaller + url.y, url.width, url.height},
               "url, resized");
    ::SetWindowPos(help, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    checkPlace(::GetDlgItem(help, kIdHelpText), help, hfig::kText.geometry, "Memo1, back");
}

RECT clientPlace(HWND control, HWND window) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Made larger, the link-test window gives the width to its figures, plot, table and notes and
// the height to its plot and table, half each; the notes stay at the bottom.
void checkLinkTestResize(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdLinkTest, 0), 0);
    HWND linkTest = nullptr;
    check(waitFor([&] {
              linkTest = ::FindWindowW(kLinkTestWindowClass, nullptr);
              return linkTest != nullptr && ::IsWindowVisible(linkTest);
          }),
          "Options › Linktest … opens the link-test window");
    if (linkTest == nullptr)
        return;
    check((::GetWindowLongPtrW(linkTest, GWL_STYLE) & WS_THICKFRAME) != 0,
          "the link-test window resizes");
    const auto place = [&](int id) { return clientPlace(::GetDlgItem(linkTest, id), linkTest); };
    const RECT table = place(kIdLtTable), plot = place(kIdLtPlot), note = place(kIdLtKeptNote);
    const RECT settings = place(kIdLtSettingsGroup);
    RECT frame{};
    ::GetWindowRect(linkTest, &frame);
    constexpr int kWider = 200;
    constexpr int kTaller = 120;
    ::SetWindowPos(linkTest, nullptr, 0, 0, frame.right - frame.left + kWider,
                   frame.bottom - frame.top + kTaller, SWP_NOMOVE | SWP_NOZORDER);
    const RECT wideTable = place(kIdLtTable), widePlot = place(kIdLtPlot);
    const RECT wideNote = place(kIdLtKeptNote), wideSettings = place(kIdLtSettingsGroup);
    check(wideTable.right - table.right == kWider && widePlot.right - plot.right == kWider,
          "plot and table take the width: table " + std::to_string(table.right) + " -> " +
              std::to_string(wideTable.right) + ", plot " + std::to_string(plot.right) + " -> " +
              std::to_string(widePlot.right));
    check(widePlot.bottom - plot.bottom == kTaller / 2 &&
              wideTable.top - table.top == kTaller / 2 &&
              wideTable.bottom - table.bottom == kTaller,
          "plot and table take the height, half each");
    check(wideNote.top - note.top == kTaller && wideNote.right - note.right == kWider,
          "the notes stay at the bottom");
    check(std::memcmp(&settings, &wideSettings, sizeof settings) == 0, "the settings stay");
    ::SetWindowPos(linkTest, nullptr, 0, 0, frame.right - frame.left - 100,
                   frame.bottom - frame.top - 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT small{};
    ::GetWindowRect(linkTest, &small);
    check(small.right - small.left == frame.right - frame.left &&
              small.bottom - small.top == frame.bottom - frame.top,
          "no smaller than it opens");
    ::PostMessageW(linkTest, WM_CLOSE, 0, 0);
    check(waitFor([&] { return !::IsWindowVisible(linkTest); }), "closing hides it");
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
    HWND issue = ::GetDlgItem(help, kIdHelpIssue);
    checkText(issue, hfig::kIssue.text, "Label9");
    check((::GetWindowLongPtrW(issue, GWL_STYLE) & SS_TYPEMASK) == SS_LEFTNOWORDWRAP,
          "Label9 shows its text on one line");
    checkHelpResize(help);
    ::SendMessageW(::GetDlgItem(help, kIdHelpClose), BM_CLICK, 0, 0);
    check(waitFor([&] { return !::IsWindowVisible(help); }), "o.k. hides the help window");
}

// The hover hint the tool shows while the mouse rests at `at` (screen coordinates): the text
// of its visible tooltip window, once one shows (empty if none does).
std::string hintAt(HWND window, POINT at) {
    std::string hint;
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    int polls = 0;
    waitFor(
        [&] {
            // The mouse moved onto the control, and a little within it about once a second
            // until the hint shows: a move that got lost starts no hint.
            if (polls++ % 20 == 0)
                ::SetCursorPos(at.x + (polls / 20) % 2, at.y);
            ::EnumThreadWindows(
                thread,
                [](HWND shown, LPARAM found) -> BOOL {
                    wchar_t name[64]{};
                    ::GetClassNameW(shown, name, 64);
                    if (std::wstring(name) == TOOLTIPS_CLASSW && ::IsWindowVisible(shown))
                        *reinterpret_cast<std::string*>(found) = narrow(textOf(shown));
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&hint));
            return !hint.empty();
        },
        std::chrono::seconds(15));
    // Away again, so that the next hint is a new one.
    ::SetCursorPos(0, 0);
    waitFor([&] { return false; }, std::chrono::seconds(1));
    return hint;
}

POINT middleOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The hints: the home page's on the web address; on COM1 and COM2 where each leads and why.
void checkHints(HWND window) {
    ::SetForegroundWindow(window);
    std::string hint = hintAt(window, middleOf(::GetDlgItem(window, kIdWebAddress)));
    check(hint == figures::kHomePageHint, "the web address's hint: \"" + hint + "\"");
    hint = hintAt(window, middleOf(::GetDlgItem(window, kIdCom1)));
    check(hint == "COM1: rfc2217://127.0.0.1:9 (von der Kommandozeile)",
          "COM1's hint: \"" + hint + "\"");
    hint = hintAt(window, middleOf(::GetDlgItem(window, kIdCom2)));
    const char* comB = std::getenv("KL550R_WINE_COM_B");
    check(hint.rfind("COM2: ", 0) == 0 &&
              hint.find(std::string(" - ") + (comB ? comB : "COM21") +
                        " (die 2. gefundene Schnittstelle)") != std::string::npos,
          "COM2's hint: \"" + hint + "\"");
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
    // The reason shows in a second field of the status bar, its whole text in the field's hint.
    HWND statusBar = ::GetDlgItem(window, kIdStatusBar);
    check(waitFor([&] { return ::SendMessageW(statusBar, SB_GETPARTS, 0, 0) == 2; },
                  std::chrono::seconds(10)),
          "the status bar shows the reason in a second field");
    RECT bar{};
    ::GetWindowRect(statusBar, &bar);
    const std::string hint = hintAt(window, {bar.right - 40, (bar.top + bar.bottom) / 2});
    check(hint.find("127.0.0.1:9") != std::string::npos,
          "the reason's hint names the address: \"" + hint + "\"");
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

// --- resources ----------------------------------------------------------------------------

std::string resourceText(HMODULE module, LPCWSTR type) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), type);
    if (found == nullptr)
        return {};
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    return data != nullptr ? std::string(data, ::SizeofResource(module, found)) : std::string();
}

void checkResources(const std::string& exe) {
    const std::wstring path = widen(exe);
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    check(module != nullptr, "kl550r.exe loads as data: " + exe);
    if (module == nullptr)
        return;
    const std::string manifest = resourceText(module, RT_MANIFEST);
    for (const char* part : {"Microsoft.Windows.Common-Controls", "PerMonitorV2", "asInvoker"})
        check(manifest.find(part) != std::string::npos, std::string("the manifest names ") + part);
    check(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) != nullptr, "an icon");
    ::FreeLibrary(module);
    DWORD ignored = 0;
    std::string version(::GetFileVersionInfoSizeW(path.c_str(), &ignored), '\0');
    wchar_t* value = nullptr;
    UINT length = 0;
    const bool read =
        !version.empty() &&
        ::GetFileVersionInfoW(path.c_str(), 0, DWORD(version.size()), version.data()) &&
        ::VerQueryValueW(version.data(), L"\\StringFileInfo\\040704B0\\FileVersion",
                         reinterpret_cast<void**>(&value), &length);
    const std::string fileVersion = read ? narrow(value) : "";
    check(fileVersion == KL550R_VERSION, "the file version is \"" + fileVersion + "\"");
}

// --- keyboard and focus -------------------------------------------------------------------

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

std::string nameOf(HWND control) {
    if (control == nullptr)
        return "nothing";
    return std::to_string(::GetDlgCtrlID(control)) + " (" + narrow(textOf(control)).substr(0, 20) +
           ")";
}

// A key as the keyboard gives it: down and up, posted to the control with the focus, so that
// it goes through the program's message loop.
void pressKey(HWND window, WPARAM key) {
    HWND target = focusOf(window);
    if (target == nullptr)
        target = window;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, LPARAM(0xC0000001));
}

// Tab from the control with the focus: the focus must go to `expected`.
void checkTab(HWND window, HWND expected, const std::string& what) {
    HWND before = focusOf(window);
    pressKey(window, VK_TAB);
    waitFor([&] { return focusOf(window) != before; }, std::chrono::seconds(10));
    check(focusOf(window) == expected,
          what + ": Tab went to " + nameOf(focusOf(window)) + ", expected " + nameOf(expected));
}

HWND openHelp(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdHelp, 0), 0);
    HWND help = nullptr;
    waitFor([&] {
        help = ::FindWindowW(kHelpWindowClass, nullptr);
        return help != nullptr && ::IsWindowVisible(help);
    });
    return help;
}

void typeText(HWND control, const std::wstring& text) {
    for (wchar_t c : text)
        ::PostMessageW(control, WM_CHAR, c, 1);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The help window's keys: o.k. first, then the text, then the home-page link; Escape and
// Return close it, from o.k. and from the text alike.
void checkHelpKeys(HWND window) {
    HWND help = openHelp(window);
    check(help != nullptr, "Help opens the help window");
    if (help == nullptr)
        return;
    HWND close = ::GetDlgItem(help, kIdHelpClose);
    check(waitFor([&] { return focusOf(help) == close; }, std::chrono::seconds(10)),
          "o.k. has the focus in the help window, not " + nameOf(focusOf(help)));
    checkTab(help, ::GetDlgItem(help, kIdHelpText), "help: from o.k.");
    checkTab(help, ::GetDlgItem(help, kIdHelpHomePageUrl), "help: from the text");
    checkTab(help, close, "help: from the home page");
    struct Case {
        const char* what;
        WPARAM key;
        bool fromText;
    };
    for (const Case& c : {Case{"Escape", VK_ESCAPE, false}, Case{"Return", VK_RETURN, false},
                          Case{"Escape in the text", VK_ESCAPE, true},
                          Case{"Return in the text", VK_RETURN, true}}) {
        if (!::IsWindowVisible(help))
            openHelp(window);
        waitFor([&] { return focusOf(help) == close; }, std::chrono::seconds(10));
        if (c.fromText)
            checkTab(help, ::GetDlgItem(help, kIdHelpText), std::string(c.what) + ": to the text");
        pressKey(help, c.key);
        check(waitFor([&] { return !::IsWindowVisible(help); }, std::chrono::seconds(10)),
              std::string(c.what) + " closes the help window");
    }
}

// Connected in Auto mode, from the transmit pane: the receive pane, the connection's selected
// button, the handshake's, ENDE, and round again (the port choice and RTS are disabled; the
// CTS indicator takes no focus).
void checkTabOrder(HWND window) {
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    ::PostMessageW(transmit, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ::PostMessageW(transmit, WM_LBUTTONUP, 0, 0);
    check(waitFor([&] { return focusOf(window) == transmit; }, std::chrono::seconds(10)),
          "a click gives the transmit pane the focus");
    for (int id : {kIdReceivePane, kIdConnect, kIdAuto, kIdEndButton, kIdTransmitPane})
        checkTab(window, ::GetDlgItem(window, id), "main window");
    // A Tab character that reaches the pane another way is not typed either.
    ::PostMessageW(transmit, WM_CHAR, L'\t', 1);
}

// Focus back in the transmit pane once the help window closed, and typing goes out again.
void checkFocusComesBack(HWND window) {
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    HWND help = openHelp(window);
    if (help == nullptr)
        return;
    waitFor([&] { return focusOf(help) == ::GetDlgItem(help, kIdHelpClose); },
            std::chrono::seconds(10));
    pressKey(help, VK_ESCAPE);
    waitFor([&] { return !::IsWindowVisible(help); }, std::chrono::seconds(10));
    check(waitFor([&] { return focusOf(window) == transmit; }, std::chrono::seconds(10)),
          "after the help window the focus is on " + nameOf(focusOf(window)) +
              ", not the transmit pane");
    HWND focus = focusOf(window);
    typeText(focus != nullptr ? focus : window, L"k");
    check(waitFor([&] { return endsWith(narrow(textOf(transmit)), "k"); }),
          "typed after the help window: \"" + narrow(textOf(transmit)) + "\"");
}

// An 80-character line wraps in the transmit pane: two rows or more on screen, no scrolling
// sideways.
void checkWrap(HWND window) {
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    const std::string line(80, 'w');
    typeText(transmit, std::wstring(80, L'w'));
    check(waitFor([&] { return endsWith(narrow(textOf(transmit)), line); }),
          "80 characters echoed: \"" + narrow(textOf(transmit)) + "\"");
    check(narrow(textOf(transmit)).find('\r') == std::string::npos, "one line of text");
    const LRESULT rows = ::SendMessageW(transmit, EM_GETLINECOUNT, 0, 0);
    check(rows >= 2, "the long line wraps: " + std::to_string(rows) + " row(s)");
    check((::GetWindowLongPtrW(transmit, GWL_STYLE) & WS_HSCROLL) == 0,
          "the transmit pane has no horizontal scroll bar");
}

void checkKeyboard(HWND window) {
    checkHelpKeys(window);
    checkTabOrder(window);
    checkFocusComesBack(window);
    checkWrap(window);
}

// The receive pane's selection (characters 1 to 4 of its text).
constexpr int kSelectionStart = 1;
constexpr int kSelectionEnd = 4;

void selectReceived(HWND window) {
    HWND receive = ::GetDlgItem(window, kIdReceivePane);
    check(waitFor([&] { return narrow(textOf(receive)).find("hello") != std::string::npos; }),
          "received: \"" + narrow(textOf(receive)) + "\"");
    ::SendMessageW(receive, EM_SETSEL, kSelectionStart, kSelectionEnd);
}

void checkSelectionKept(HWND window) {
    HWND receive = ::GetDlgItem(window, kIdReceivePane);
    check(waitFor([&] { return narrow(textOf(receive)).find("helloZ") != std::string::npos; }),
          "received: \"" + narrow(textOf(receive)) + "\"");
    const LRESULT selection = ::SendMessageW(receive, EM_GETSEL, 0, 0);
    check(LOWORD(selection) == kSelectionStart && HIWORD(selection) == kSelectionEnd,
          "the selection after a received byte is " + std::to_string(LOWORD(selection)) + ".." +
              std::to_string(HIWORD(selection)));
}

// --- the port dialog ----------------------------------------------------------------------

HWND openPortDialog(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdPortSettings, 0), 0);
    HWND dialog = nullptr;
    check(waitFor([&] {
              dialog = ::FindWindowW(kPortDialogClass, nullptr);
              return dialog != nullptr && ::IsWindowVisible(dialog);
          }),
          "Options › Schnittstellen opens the port dialog");
    return dialog;
}

std::vector<std::string> listed(HWND list) {
    std::vector<std::string> entries;
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring entry(std::size_t(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        entry.resize(std::size_t(
            ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
        entries.push_back(narrow(entry));
    }
    return entries;
}

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

void closeDialog(HWND dialog, int button) {
    ::SendMessageW(::GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    check(waitFor([&] { return !::IsWindowVisible(dialog); }, std::chrono::seconds(10)),
          "the port dialog closes");
}

// Lists the session's two COM ports for each; COM1 keeps `url`, COM2 the second port listed,
// chosen in its list.
void checkPortDialog(HWND window, const std::string& url) {
    HWND dialog = openPortDialog(window);
    if (dialog == nullptr)
        return;
    const std::string comA = envOr("KL550R_WINE_COM_A", "COM20");
    const std::string comB = envOr("KL550R_WINE_COM_B", "COM21");
    for (int list : {kIdPortList1, kIdPortList2}) {
        const std::vector<std::string> entries = listed(::GetDlgItem(dialog, list));
        std::string all;
        for (const std::string& entry : entries)
            all += "\"" + entry + "\" ";
        // The session's prefix has these two; the other COM names lead nowhere.
        check(entries.size() == 2 && endsWith(entries[0], " - " + comA) &&
                  endsWith(entries[1], " - " + comB),
              "the port list holds " + comA + " and " + comB + " alone: " + all);
    }
    ::SendMessageW(::GetDlgItem(dialog, kIdPortField1), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(widen(url).c_str()));
    HWND list2 = ::GetDlgItem(dialog, kIdPortList2);
    ::SendMessageW(list2, LB_SETCURSEL, 1, 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kIdPortList2, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list2));
    checkText(::GetDlgItem(dialog, kIdPortField2), comB, "COM2's field after choosing in the list");
    closeDialog(dialog, IDOK);
}

// After a restart: the dialog shows what was kept, and COM1 leads to it.
void checkKeptPorts(HWND window, const std::string& url) {
    HWND dialog = openPortDialog(window);
    if (dialog == nullptr)
        return;
    checkText(::GetDlgItem(dialog, kIdPortField1), url, "COM1's field after a restart");
    checkText(::GetDlgItem(dialog, kIdPortField2), envOr("KL550R_WINE_COM_B", "COM21"),
              "COM2's field after a restart");
    pressKey(dialog, VK_ESCAPE);
    check(waitFor([&] { return !::IsWindowVisible(dialog); }, std::chrono::seconds(10)),
          "Escape closes the port dialog");
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdConnect, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, kIdConnect)));
    HWND info = ::GetDlgItem(window, kIdInfo);
    check(waitFor([&] { return narrow(textOf(info)) == "COM1 Verbindung O.K."; }),
          "COM1 connects to the kept port: \"" + narrow(textOf(info)) + "\"");
}

void showAll(HWND window) {
    check(openHelp(window) != nullptr, "the help window opens");
    openPortDialog(window);
}

void hideAll() {
    for (const wchar_t* name : {kPortDialogClass, kHelpWindowClass}) {
        HWND shown = ::FindWindowW(name, nullptr);
        if (shown == nullptr)
            continue;
        ::SetForegroundWindow(shown);
        waitFor([&] { return focusOf(shown) != nullptr && ::IsChild(shown, focusOf(shown)); },
                std::chrono::seconds(10));
        pressKey(shown, VK_ESCAPE);
        check(waitFor([&] { return !::IsWindowVisible(shown); }, std::chrono::seconds(10)),
              "Escape closes " + narrow(name));
    }
}

void forgetPorts(HWND window) {
    HWND dialog = openPortDialog(window);
    if (dialog == nullptr)
        return;
    for (int field : {kIdPortField1, kIdPortField2})
        ::SendMessageW(::GetDlgItem(dialog, field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    closeDialog(dialog, IDOK);
}

void closeTool(HWND window) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
    check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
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
void checkLinkTest(HWND window, const std::wstring& csvPath, const std::wstring& archiveFile) {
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
    if (!archiveFile.empty()) {
        // The run went into the archive the tool was started with, as the window says.
        HWND kept = ::GetDlgItem(linkTest, kIdLtKeptNote);
        check(waitFor([&] { return narrow(textOf(kept)) == "Gespeichert als Messreihe Nr. 1."; }),
              "the window says where the run went: \"" + narrow(textOf(kept)) + "\"");
        try {
            const archive::RunRecord run =
                archive::RunArchive(std::filesystem::path(archiveFile),
                                    archive::RunArchive::Access::ReadOnly)
                    .load(1);
            check(std::to_string(run.report.sent) == sent && run.frames.size() == rows &&
                      run.outcome == "completed",
                  "the archive holds the run: " + std::to_string(run.report.sent) + " sent, " +
                      std::to_string(run.frames.size()) + " frames, " + run.outcome);
        } catch (const std::exception& error) {
            check(false, std::string("the archive holds the run: ") + error.what());
        }
    }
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

// A list view of another process: its messages that carry a pointer need memory in that
// process, which this borrows for each call.
class RemoteList {
  public:
    explicit RemoteList(HWND list) : list_(list) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(list, &pid);
        process_ =
            ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_ != nullptr)
            memory_ = ::VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE,
                                       PAGE_READWRITE);
    }
    ~RemoteList() {
        if (memory_ != nullptr)
            ::VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_ != nullptr)
            ::CloseHandle(process_);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    int rows() const { return int(::SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
    int columns() const {
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list_, LVM_GETHEADER, 0, 0));
        return int(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    }
    std::string cell(int row, int column) {
        if (memory_ == nullptr)
            return {};
        auto* remote = static_cast<char*>(memory_);
        LVITEMW item{};
        item.iSubItem = column;
        item.cchTextMax = 512;
        item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
        ::WriteProcessMemory(process_, remote, &item, sizeof item, nullptr);
        const auto length = ::SendMessageW(list_, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(remote));
        std::wstring text(std::size_t(std::max<LRESULT>(length, 0)), L'\0');
        ::ReadProcessMemory(process_, remote + sizeof(LVITEMW), text.data(),
                            text.size() * sizeof(wchar_t), nullptr);
        return narrow(text);
    }
    /// Selects exactly the rows whose first cell is one of `ids`.
    void select(const std::vector<std::string>& ids) {
        for (int row = 0; row < rows(); ++row) {
            const bool chosen = std::find(ids.begin(), ids.end(), cell(row, 0)) != ids.end();
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = chosen ? LVIS_SELECTED | LVIS_FOCUSED : 0;
            ::WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
            ::SendMessageW(list_, LVM_SETITEMSTATE, WPARAM(row), LPARAM(memory_));
        }
    }
    /// The row whose first cell is `id`; -1 when none is.
    int rowOf(const std::string& id) {
        for (int row = 0; row < rows(); ++row) {
            if (cell(row, 0) == id)
                return row;
        }
        return -1;
    }

  private:
    static constexpr SIZE_T kSize = 4096;
    HWND list_;
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
};

archive::RunRecord archivedRun(int day, const std::string& port, const std::string& note,
                               std::uint32_t frames, std::uint32_t good) {
    archive::RunRecord run;
    run.port.name = port;
    run.startedAt = archive::WallTime(std::chrono::seconds(1'797'240'600 + day * 86'400));
    run.endedAt = run.startedAt + std::chrono::seconds(30);
    run.outcome = "completed";
    run.report.role = eval::LinkRole::Sender;
    run.report.elapsedSeconds = 30;
    run.report.sent = frames;
    run.report.counts.good = good;
    run.report.counts.lost = frames - good;
    run.report.perPercent = 100.0 * (frames - good) / frames;
    for (std::uint32_t k = 0; k < frames; ++k) {
        eval::FrameRecord frame;
        frame.sequence = k;
        frame.atMs = 100.0 * k;
        frame.status = k < good ? eval::FrameRecord::Status::Good : eval::FrameRecord::Status::Sent;
        run.frames.push_back(frame);
    }
    run.note = note;
    return run;
}

// Once the tool runs, each of its answers comes within seconds; a missing one fails the check
// well before the test's time is up.
constexpr std::chrono::seconds kSoon{20};

HWND visibleWindow(const wchar_t* windowClass) {
    HWND found = nullptr;
    waitFor(
        [&] {
            found = ::FindWindowW(windowClass, nullptr);
            return found != nullptr && ::IsWindowVisible(found);
        },
        kSoon);
    return found;
}

// The message box or common dialog titled `title`, once it is there.
HWND dialogTitled(const std::string& title) {
    HWND dialog = nullptr;
    const std::wstring wide = widen(title);
    waitFor([&] { return (dialog = ::FindWindowW(L"#32770", wide.c_str())) != nullptr; }, kSoon);
    return dialog;
}

void checkRunArchive(HWND window, const std::wstring& archiveFile, const std::wstring& csvPath) {
    namespace texts = app::run_archive_texts;
    const std::filesystem::path file(archiveFile);
    {
        archive::RunArchive runs(file, archive::RunArchive::Access::ReadWrite);
        runs.store(archivedRun(0, "COM7", "Montag", 40, 38));
        runs.store(archivedRun(1, "COM8", "Dienstag", 20, 20));
        runs.store(archivedRun(4, "COM7", "", 30, 27));
    }
    // The menu's entry itself cannot be read from another process under Wine; its command is
    // the same.
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdRunArchive, 0), 0);
    HWND runs = visibleWindow(kRunArchiveWindowClass);
    check(runs != nullptr, "Options › Messreihen … opens the window");
    if (runs == nullptr)
        return;
    checkText(runs, texts::kWindowTitle, "archive title");
    const std::pair<int, const char*> controls[] = {
        {kIdRunArchiveFilterLabel, texts::kFilterLabel}, {kIdRunArchiveOpen, texts::kOpen},
        {kIdRunArchiveEditNote, texts::kEditNote},       {kIdRunArchiveDelete, texts::kDelete},
        {kIdRunArchiveExport, texts::kExport},
    };
    for (const auto& [id, text] : controls)
        checkText(::GetDlgItem(runs, id), text, "archive control " + std::to_string(id));
    RemoteList list(::GetDlgItem(runs, kIdRunArchiveList));
    check(list.columns() == int(app::RunArchiveModel::columnTitles().size()),
          "the list has its columns");
    check(waitFor([&] { return list.rows() == 3; }, kSoon),
          "the list shows the 3 runs stored: " + std::to_string(list.rows()));
    // Newest first, each row as stored.
    const std::vector<std::vector<std::string>> expected = {
        {"3", "COM7", "Sender", "27 / 30", "10,00 %", ""},
        {"2", "COM8", "Sender", "20 / 20", "0,00 %", "Dienstag"},
        {"1", "COM7", "Sender", "38 / 40", "5,00 %", "Montag"},
    };
    for (int row = 0; row < 3; ++row) {
        const auto& want = expected[std::size_t(row)];
        const std::vector<std::string> got = {list.cell(row, 0), list.cell(row, 2),
                                              list.cell(row, 3), list.cell(row, 4),
                                              list.cell(row, 5), list.cell(row, 6)};
        check(got == want, "row " + std::to_string(row) + ": " + got[0] + " " + got[1] + " " +
                               got[3] + " " + got[4] + " '" + got[5] + "'");
    }

    HWND filter = ::GetDlgItem(runs, kIdRunArchiveFilter);
    ::SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"COM8"));
    check(waitFor([&] { return list.rows() == 1; }, kSoon) && list.cell(0, 0) == "2",
          "the filter COM8 leaves run 2");
    ::SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"2026-12-14"));
    check(waitFor([&] { return list.rows() == 1; }, kSoon) && list.cell(0, 0) == "1",
          "the filter by date leaves run 1");
    ::SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    check(waitFor([&] { return list.rows() == 3; }, kSoon), "an empty filter shows all again");

    // The note, edited in its dialog, is in the archive.
    list.select({"1"});
    click(runs, kIdRunArchiveEditNote);
    HWND dialog = visibleWindow(kNoteDialogClass);
    check(dialog != nullptr, "Bemerkung … opens its dialog");
    if (dialog != nullptr) {
        checkText(::GetDlgItem(dialog, kIdNoteDialogPrompt), app::RunArchiveModel::notePrompt(1),
                  "note prompt");
        checkText(::GetDlgItem(dialog, kIdNoteDialogField), "Montag", "the note so far");
        ::SendMessageW(::GetDlgItem(dialog, kIdNoteDialogField), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(widen("Montag, Antenne B größer").c_str()));
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(dialog); }, kSoon), "OK closes the note dialog");
    }
    check(
        waitFor([&] { return list.cell(list.rowOf("1"), 6) == "Montag, Antenne B größer"; }, kSoon),
        "the list shows the new note");
    check(archive::RunArchive(file, archive::RunArchive::Access::ReadOnly).load(1).note ==
              "Montag, Antenne B größer",
          "the archive holds the new note");

    // One run opened: its figures and frames as stored.
    click(runs, kIdRunArchiveOpen);
    HWND run = visibleWindow(kRunViewWindowClass);
    check(run != nullptr, "Öffnen shows the run");
    if (run != nullptr) {
        namespace lt = eval::link_texts;
        checkText(run, "Messreihe Nr. 1", "run title");
        checkText(::GetDlgItem(run, kIdRunViewFigureValues + int(lt::Figure::Sent)), "40",
                  "the run's frames sent");
        checkText(::GetDlgItem(run, kIdRunViewFigureValues + int(lt::Figure::Good)), "38",
                  "the run's good frames");
        check(RemoteList(::GetDlgItem(run, kIdRunViewTable)).rows() == 40,
              "the run's table lists its 40 frames");
        ::PostMessageW(run, WM_CLOSE, 0, 0);
    }

    // Two opened: side by side, with the difference.
    list.select({"1", "2"});
    click(runs, kIdRunArchiveOpen);
    HWND comparison = visibleWindow(kRunComparisonWindowClass);
    check(comparison != nullptr, "Öffnen with two runs compares them");
    if (comparison != nullptr) {
        RemoteList table(::GetDlgItem(comparison, kIdRunComparisonTable));
        check(table.columns() == 4, "figure, two runs and their difference");
        const int good = [&] {
            for (int row = 0; row < table.rows(); ++row) {
                if (table.cell(row, 0) == "Gut")
                    return row;
            }
            return -1;
        }();
        check(good >= 0 && table.cell(good, 1) == "38" && table.cell(good, 2) == "20" &&
                  table.cell(good, 3) == "−18",
              "good frames compared: " + (good >= 0 ? table.cell(good, 3) : std::string("none")));
        ::PostMessageW(comparison, WM_CLOSE, 0, 0);
    }

    // Run 1's frames through the save dialog.
    list.select({"1"});
    click(runs, kIdRunArchiveExport);
    HWND save = dialogTitled(texts::kExportTitle);
    check(save != nullptr, "Exportieren … opens the save dialog");
    if (save != nullptr) {
        HWND name = ::GetDlgItem(save, 0x47c);
        if (name == nullptr)
            name = ::GetDlgItem(save, 0x480);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(csvPath.c_str()));
        ::PostMessageW(save, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(save); }, kSoon), "the save dialog took the path");
    }
    checkText(::GetDlgItem(runs, kIdRunArchiveNote),
              app::RunArchiveModel::exportedNote(narrow(csvPath)), "note after the export");
    std::ifstream csvFile{std::filesystem::path(csvPath), std::ios::binary};
    const std::string csv{std::istreambuf_iterator<char>(csvFile),
                          std::istreambuf_iterator<char>()};
    std::size_t lines = 0;
    for (std::size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1))
        ++lines;
    check(lines == 41, "the CSV has a heading and 40 frames: " + std::to_string(lines) + " lines");

    // Run 2 deleted after the question.
    list.select({"2"});
    click(runs, kIdRunArchiveDelete);
    HWND question = dialogTitled(texts::kDeleteTitle);
    check(question != nullptr, "Löschen … asks first");
    if (question != nullptr)
        ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    check(waitFor([&] { return list.rows() == 2 && list.rowOf("2") < 0; }, kSoon),
          "the list shows 2 runs after the deletion");
    check(archive::RunArchive(file, archive::RunArchive::Access::ReadOnly).list().size() == 2,
          "the archive holds 2 runs after the deletion");
}

// A save dialog opened by the command `id` of `owner`: the probe types the path and presses
// Save.
bool saveThroughDialog(HWND owner, int id, const std::string& title, const std::wstring& path) {
    click(owner, id);
    HWND dialog = nullptr;
    const std::wstring caption = widen(title);
    if (!waitFor([&] { return (dialog = ::FindWindowW(L"#32770", caption.c_str())) != nullptr; }))
        return false;
    HWND name = ::GetDlgItem(dialog, 0x47c);
    if (name == nullptr)
        name = ::GetDlgItem(dialog, 0x480);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return waitFor([&] { return !::IsWindow(dialog); });
}

std::string fileText(const std::wstring& path) {
    std::ifstream file{std::filesystem::path(path), std::ios::binary};
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The timeline window's controls say the shared texts, as the Qt window's do.
void checkTimelineTexts(HWND timeline) {
    namespace texts = app::timeline_texts;
    checkText(timeline, texts::kWindowTitle, "timeline title");
    const std::pair<int, const char*> controls[] = {
        {kIdTlPause, texts::kPause},         {kIdTlExportCsv, texts::kExportCsv},
        {kIdTlExportPng, texts::kExportPng}, {kIdTlGroup, texts::kMeasurementsGroup},
        {kIdTlReset, texts::kReset},         {kIdTlHint, texts::kNetworkHint},
    };
    for (const auto& [id, text] : controls)
        checkText(::GetDlgItem(timeline, id), text, "timeline control " + std::to_string(id));
    for (std::size_t i = 0; i < texts::kColumnNames.size(); ++i)
        checkText(::GetDlgItem(timeline, kIdTlColumnNames + int(i)), texts::kColumnNames[i],
                  "column " + std::to_string(i));
    for (std::size_t i = 0; i < texts::kSeriesNames.size(); ++i)
        checkText(::GetDlgItem(timeline, kIdTlSeriesNames + int(i)), texts::kSeriesNames[i],
                  "series " + std::to_string(i));
    check(narrow(textOf(::GetDlgItem(timeline, kIdTlSpan))) == "Bereich: 10 s (live)",
          "span \"" + narrow(textOf(::GetDlgItem(timeline, kIdTlSpan))) + "\"");
    check(::IsDlgButtonChecked(timeline, kIdTlPause) == BST_UNCHECKED, "live at first");
}

// PNG: the signature, then the IHDR chunk with width and height, big-endian.
void checkPng(const std::string& png, RECT canvas) {
    const auto word = [&](std::size_t at) {
        return (unsigned(std::uint8_t(png[at])) << 24) |
               (unsigned(std::uint8_t(png[at + 1])) << 16) |
               (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
    };
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        check(false, "the export is a PNG file (" + std::to_string(png.size()) + " bytes)");
        return;
    }
    check(word(16) == unsigned(canvas.right) && word(20) == unsigned(canvas.bottom),
          "the PNG is " + std::to_string(word(16)) + " x " + std::to_string(word(20)) +
              ", the canvas " + std::to_string(canvas.right) + " x " +
              std::to_string(canvas.bottom));
}

// A click on the canvas puts cursor A and takes the focus; Space pauses, Home goes live again,
// Escape hides the window and the menu shows it again.
void checkTimelineKeys(HWND window, HWND timeline) {
    HWND canvas = ::GetDlgItem(timeline, kIdTlCanvas);
    HWND cursors = ::GetDlgItem(timeline, kIdTlCursors);
    HWND span = ::GetDlgItem(timeline, kIdTlSpan);
    const LPARAM at = MAKELPARAM(400, 100);
    ::PostMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(canvas, WM_LBUTTONUP, 0, at);
    check(waitFor([&] { return narrow(textOf(cursors)).rfind("Cursor A: –", 0) != 0; }),
          "a click puts cursor A: \"" + narrow(textOf(cursors)) + "\"");
    const auto spanEnds = [&](const std::string& end) {
        return endsWith(narrow(textOf(span)), end);
    };
    pressKey(timeline, VK_SPACE);
    check(waitFor([&] { return spanEnds("(angehalten)"); }) &&
              ::IsDlgButtonChecked(timeline, kIdTlPause) == BST_CHECKED,
          "Space pauses: \"" + narrow(textOf(span)) + "\"");
    pressKey(timeline, VK_HOME);
    check(waitFor([&] { return spanEnds("(live)"); }) &&
              ::IsDlgButtonChecked(timeline, kIdTlPause) == BST_UNCHECKED,
          "Home goes live: \"" + narrow(textOf(span)) + "\"");
    pressKey(timeline, VK_ESCAPE);
    check(waitFor([&] { return !::IsWindowVisible(timeline); }), "Escape hides the window");
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdTimeline, 0), 0);
    check(waitFor([&] { return ::IsWindowVisible(timeline) != FALSE; }), "the menu shows it again");
}

// COM1 leads to the simulator's modem A: two typed characters make one transmission, which the
// window draws and measures, the log writes, and the exports carry.
void checkTimeline(HWND window, const std::wstring& dir) {
    namespace texts = app::timeline_texts;
    connect(window);
    // A name outside the system's code page: the log opens by its wide name.
    const std::wstring log = dir + L"\\Sitzung-\u00fc\u03a9.txt";
    check(saveThroughDialog(window, kIdSessionLog, texts::kLogTitle, log),
          "the log's save dialog took the path");
    // The menu itself cannot be read from another process under Wine; the command is the same.
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdTimeline, 0), 0);
    HWND timeline = nullptr;
    check(waitFor([&] {
              timeline = ::FindWindowW(kTimelineWindowClass, nullptr);
              return timeline != nullptr && ::IsWindowVisible(timeline);
          }),
          "Options › Zeitachse und Messwerte … opens the timeline window");
    if (timeline == nullptr)
        return;
    checkTimelineTexts(timeline);
    // Before the transmission, so that the view stays where the last tick left it, with the
    // transmission in it, for the screenshot.
    checkTimelineKeys(window, timeline);
    HWND transmit = ::GetDlgItem(window, kIdTransmitPane);
    for (wchar_t c : std::wstring(L"hi"))
        ::PostMessageW(transmit, WM_CHAR, c, 1);
    HWND counters = ::GetDlgItem(timeline, kIdTlCounters);
    HWND keyUps = ::GetDlgItem(timeline, kIdTlCells + 5);
    check(waitFor([&] { return narrow(textOf(counters)).find("Bytes gesendet: 2 (") == 0; },
                  std::chrono::seconds(30)),
          "counters \"" + narrow(textOf(counters)) + "\"");
    check(waitFor([&] { return narrow(textOf(keyUps)) == "1"; }, std::chrono::seconds(30)),
          "one key-up measured: \"" + narrow(textOf(keyUps)) + "\"");
    const std::string keyUp = narrow(textOf(::GetDlgItem(timeline, kIdTlCells)));
    check(keyUp != texts::kNone, "the key-up delay \"" + keyUp + "\"");
    std::printf("key-up: %s ms\n", keyUp.c_str());
    click(window, kIdSessionLog);  // stops the log, without a dialog
    // The files are written on the tool's thread once the command or dialog is done.
    std::string logged;
    check(waitFor(
              [&] {
                  logged = fileText(log);
                  return countOf(logged, "  gesendet 0x68 'h'") == 1 &&
                         countOf(logged, "  gesendet 0x69 'i'") == 1;
              },
              std::chrono::seconds(20)),
          "the session log has the two bytes:\n" + logged);
    check(countOf(logged, "  RTS ein") >= 1, "the session log has RTS");

    const std::wstring csvPath = dir + L"\\trace.csv";
    check(saveThroughDialog(timeline, kIdTlExportCsv, texts::kCsvTitle, csvPath),
          "the CSV save dialog took the path");
    std::string csv;
    check(waitFor(
              [&] {
                  csv = fileText(csvPath);
                  return countOf(csv, ",sent,104\n") == 1 && countOf(csv, ",sent,105\n") == 1;
              },
              std::chrono::seconds(20)),
          "the CSV has the two bytes:\n" + csv);
    check(csv.rfind(std::string(eval::kCsvHeader) + "\n", 0) == 0, "the CSV's header");

    const std::wstring pngPath = dir + L"\\timeline.png";
    check(saveThroughDialog(timeline, kIdTlExportPng, texts::kPngTitle, pngPath),
          "the PNG save dialog took the path");
    RECT canvas{};
    ::GetClientRect(::GetDlgItem(timeline, kIdTlCanvas), &canvas);
    std::string png;
    waitFor(
        [&] {
            png = fileText(pngPath);
            return png.find("IEND") != std::string::npos;
        },
        std::chrono::seconds(20));
    checkPng(png, canvas);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string phase = argc > 1 ? argv[1] : "layout";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (phase == "resources") {
        // Needs no window.
        checkResources(argument);
        std::printf("%s: %d mismatches\n", phase.c_str(), failures);
        return failures == 0 ? 0 : 1;
    }
    HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("MISMATCH: no main window of kl550r.exe appeared\n");
        return 1;
    }
    if (phase == "layout") {
        checkLayout(window);
    } else if (phase == "ports") {
        checkPortDialog(window, argument);
        closeTool(window);
    } else if (phase == "kept") {
        checkKeptPorts(window, argument);
    } else if (phase == "keyboard") {
        checkKeyboard(window);
    } else if (phase == "select") {
        selectReceived(window);
    } else if (phase == "selection") {
        checkSelectionKept(window);
    } else if (phase == "show-all") {
        showAll(window);
    } else if (phase == "hide-all") {
        hideAll();
    } else if (phase == "forget") {
        forgetPorts(window);
        closeTool(window);
    } else if (phase == "talk") {
        checkTalk(window);
    } else if (phase == "linktest" && argc > 2) {
        checkLinkTest(window, widen(std::string(argv[2])), argc > 3 ? widen(argv[3]) : L"");
    } else if (phase == "archive" && argc > 3) {
        checkRunArchive(window, widen(std::string(argv[2])), widen(std::string(argv[3])));
        closeTool(window);
    } else if (phase == "timeline" && argc > 2) {
        checkTimeline(window, widen(std::string(argv[2])));
    } else if (phase == "end") {
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    } else if (phase == "lost") {
        checkDeviceLost(window);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    } else {
        checkHelpWindow(window);
        checkLinkTestResize(window);
        checkHints(window);
        checkFailedConnect(window);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdEndButton, BN_CLICKED), 0);
        check(waitFor([&] { return !::IsWindow(window); }), "ENDE closes the window");
    }
    std::printf("%s: %d mismatches\n", phase.c_str(), failures);
    return failures == 0 ? 0 : 1;
}
