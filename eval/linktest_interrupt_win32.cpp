// Stop requests on Windows come as console control events, handled on a thread the system
// starts for each: Ctrl-C and Ctrl-Break stand for SIGINT; the console window closing, the
// user logging off and the system shutting down for SIGTERM.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "linktest_interrupt.h"

namespace linktest {
namespace {

std::atomic<int> interruptedByNumber{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interruptedByNumber = SIGINT;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            interruptedByNumber = SIGTERM;
            // The system ends the process as soon as this handler returns. Waiting here lets
            // the main thread stop the test and write its report; the process then ends with
            // main's return, or when the system's own grace period (a few seconds) runs out.
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void watchForInterrupt() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int interruptedBy() {
    return interruptedByNumber;
}

}  // namespace linktest
