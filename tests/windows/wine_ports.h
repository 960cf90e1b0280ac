// The Wine session's COM ports and the Linux side behind them, for the Windows backend's
// tests. The session (tests/windows/wine-session) names them in the environment; Wine runs
// Linux programs for the checks made outside Wine (the pty's termios, ending the pair). Sender
// plays the far end's program in transfers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "win32/utf8.h"
#include "win32/windows_api.h"

namespace winetest {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::string comA() {
    return env("KL550R_WINE_COM_A");
}
inline std::string comB() {
    return env("KL550R_WINE_COM_B");
}

/// Whether the process runs under Wine rather than Windows (Wine's ntdll exports
/// wine_get_version).
inline bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// True inside the Wine session; tests that need its ports skip elsewhere.
inline bool havePorts() {
    return !comA().empty() && !comB().empty() && !env("KL550R_WINE_DIR").empty();
}

/// Runs a Linux shell command and returns its exit code, or -1 when it did not end within a
/// minute. Wine starts Linux executables as they are, but does not let the caller wait for
/// them: the command leaves its exit code in a file that appears once it has ended.
inline int runLinux(const std::string& command) {
    const std::string done = env("KL550R_WINE_DIR") + "/linux.done";
    ::DeleteFileW(comm::win32::toWide("Z:" + done).c_str());
    std::wstring line = comm::win32::toWide("/bin/sh -c \"" + command + "; echo $? > '" + done +
                                            ".tmp'; mv '" + done + ".tmp' '" + done + "'\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return -1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file("Z:" + done);
        int code = -1;
        if (file >> code)
            return code;
        ::Sleep(10);
    }
    return -1;
}

/// The termios of the pty behind COM port A as `stty -a` shows it, read from the Linux side.
inline std::string ttyASettings() {
    const std::string out = env("KL550R_WINE_DIR") + "/stty.out";
    if (runLinux("stty -a -F '" + env("KL550R_WINE_TTY_A") + "' > '" + out + "' 2>&1") != 0)
        return "stty failed";
    std::ifstream file("Z:" + out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// Ends the pseudo-terminal pair behind both COM ports: both ends hang up, as when an adapter
/// is pulled.
inline bool stopPair() {
    return runLinux("'" + env("KL550R_WINE_PTY_PAIR") + "' stop '" + env("KL550R_WINE_DIR") +
                    "'") == 0;
}

/// The sending side of a transfer: a port on its own thread with its own main thread, as the
/// far end's program would have. (One main thread for both ports stalls as soon as the pty
/// pair's small buffers are full: the writer waits for room while the reader's events wait for
/// that same thread.) It writes `data` in 4 KiB blocks, waits until its transmit buffer has
/// drained, and keeps the port open until finish().
class Sender {
  public:
    Sender(const std::string& name, std::span<const std::uint8_t> data, std::int32_t writeTimeoutMs)
        : thread_([this, name, data, writeTimeoutMs] { run(name, data, writeTimeoutMs); }) {}
    ~Sender() { finish(); }

    /// Closes the port and ends the thread; returns what went wrong while writing ("" if all
    /// was taken and drained).
    std::string finish() {
        close_.store(true);
        if (thread_.joinable())
            thread_.join();
        return failure_;
    }
    bool written() const { return written_.load(); }
    std::vector<std::string> reports() const { return reports_; }

  private:
    void run(const std::string& name, std::span<const std::uint8_t> data,
             std::int32_t writeTimeoutMs) {
        comm::PumpedMainThread mainThread;
        comm::SerialPort port(mainThread);
        port.setDeviceName(name);
        port.setBaudrate(comm::Baudrate::Br115200);
        port.buffers().setWriteSize(8192);
        port.buffers().setWriteTimeout(writeTimeoutMs);
        bool drained = false;
        port.onTxEmpty([&](comm::SerialPort&) { drained = true; });
        try {
            port.openPort();
        } catch (const comm::CommError& error) {
            failure_ = error.what();
            return;
        }
        failure_ = testsupport::writeInBlocks(port, mainThread, data, [] { return 4096; });
        drained = false;
        if (failure_.empty() &&
            !mainThread.pumpUntil([&] { return drained; }, std::chrono::seconds(120)))
            failure_ = "the transmit buffer did not drain";
        written_.store(true);
        mainThread.pumpUntil([&] { return close_.load(); }, std::chrono::minutes(5));
        port.closePort();
        reports_ = mainThread.reports();
    }

    std::atomic<bool> close_{false};
    std::atomic<bool> written_{false};
    std::string failure_;
    std::vector<std::string> reports_;
    std::thread thread_;
};

}  // namespace winetest

#define KL550R_REQUIRE_WINE_PORTS()                                              \
    do {                                                                         \
        if (!winetest::havePorts())                                              \
            GTEST_SKIP() << "needs the COM ports of tests/windows/wine-session"; \
    } while (false)
