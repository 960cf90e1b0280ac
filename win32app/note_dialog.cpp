/*
 * Asks for one line of text in a window that behaves like a modal dialog, built from an ordinary
 * window class and a message loop of its own. askForText disables the owner and runs the loop
 * until dialogProc marks the question as done. The two share an Asking on askForText's stack, so
 * the window must be destroyed before that function returns.
 */
#include "note_dialog.h"

#include "control_ids.h"
#include "dialog_keys.h"
#include "run_archive_model.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {
namespace {

namespace texts = app::run_archive_texts;

// Used both for working out the outer size and for creating the window, so that the client area
// comes out as given below. WS_VISIBLE is left out: the window appears once it is filled and
// centred.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 104;
constexpr app::figures::Font kFont{"MS Shell Dlg 2", 13};

// `done` ends the loop, and `answer` is set by OK alone, so cancelling and closing leave it
// without a value.
struct Asking {
    HWND field = nullptr;
    bool done = false;
    std::optional<std::string> answer;
};

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* asking = windowObject<Asking>(window, message, lParam);
    if (asking == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_COMMAND:
            // The low word is the control's id. Notifications from the field arrive here too and
            // are ignored.
            if (LOWORD(wParam) == IDOK) {
                const int length = ::GetWindowTextLengthW(asking->field);
                // One more than the length, for the terminator, which the resize below drops
                // again: "abc" needs 4 and ends as 3. An empty field gives an empty string, which
                // differs from no answer.
                std::wstring text(std::size_t(length) + 1, L'\0');
                text.resize(std::size_t(::GetWindowTextW(asking->field, text.data(), length + 1)));
                asking->answer = narrow(text);
                asking->done = true;
            } else if (LOWORD(wParam) == IDCANCEL) {
                asking->done = true;
            }
            return 0;
        case WM_CLOSE:
            // Not passed on, since the default handling would destroy the window before the owner
            // is enabled again.
            asking->done = true;
            return 0;
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// Blocks the caller but not the program: the loop also dispatches messages for the thread's other
// windows, so their timers and painting go on.
std::optional<std::string> askForText(HWND owner, const std::string& title,
                                      const std::string& prompt, const std::string& initial) {
    registerWindowClass(kNoteDialogClass, &dialogProc);
    Asking asking;
    const SIZE outer = outerSize(kClientWidth, kClientHeight, kStyle, false);
    HWND window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kNoteDialogClass, widen(title).c_str(),
                                    kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, owner,
                                    nullptr, ::GetModuleHandleW(nullptr), &asking);
    createControl(window, L"STATIC", widen(prompt), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                  {10, 10, kClientWidth - 20, 18}, kIdNoteDialogPrompt, kFont);
    asking.field =
        createControl(window, L"EDIT", widen(initial), WS_TABSTOP | ES_AUTOHSCROLL,
                      {10, 32, kClientWidth - 20, 22}, kIdNoteDialogField, kFont, WS_EX_CLIENTEDGE);
    // The buttons span 220 to 310 and 320 to 410 of 420, leaving gaps of 10. IDOK and IDCANCEL are
    // the ids dialogProc waits for.
    createControl(window, L"BUTTON", widen(texts::kOk), WS_TABSTOP | BS_DEFPUSHBUTTON,
                  {kClientWidth - 200, 68, 90, 26}, IDOK, kFont);
    createControl(window, L"BUTTON", widen(texts::kCancel), WS_TABSTOP | BS_PUSHBUTTON,
                  {kClientWidth - 100, 68, 90, 26}, IDCANCEL, kFont);
    centreOnScreen(window);
    enableDialogKeys(window);
    ::EnableWindow(owner, FALSE);
    ::ShowWindow(window, SW_SHOW);
    ::SetFocus(asking.field);
    ::SendMessageW(asking.field, EM_SETSEL, 0, -1);
    MSG message{};
    bool quit = false;
    while (!asking.done) {
        // Zero means WM_QUIT and -1 a failure; either ends the question.
        if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
            quit = true;
            break;
        }
        // A key the dialog handling has used must not be dispatched a second time.
        if (handleDialogKeys(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The owner first, so that Windows activates it and not some other program's window.
    ::EnableWindow(owner, TRUE);
    // Taken off while the window handle is still valid.
    disableDialogKeys(window);
    ::DestroyWindow(window);
    // This loop has swallowed the WM_QUIT, so it is posted again with its exit code for the
    // caller's loop to end as well.
    if (quit)
        ::PostQuitMessage(int(message.wParam));
    return asking.answer;
}

}  // namespace win32app
