// Program entry of kl550r.exe: reads the command line, then runs the main window until it is
// closed. A GUI program has no console, so --help, --version and usage errors show in a box.
#include "win32_api.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "com_port_names.h"
#include "command_line.h"
#include "dialog_keys.h"
#include "main_window.h"
#include "run_archive_model.h"
#include "wide_text.h"

namespace {

constexpr int kUsageExitCode = 2;

std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32app::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

int tell(const std::string& text, UINT icon, int exitCode) {
    ::MessageBoxW(nullptr, win32app::widen(text).c_str(), L"kl550r", MB_OK | icon);
    return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    const app::CommandLine commandLine = app::parseCommandLine(arguments());
    switch (commandLine.action) {
        case app::CommandLine::Action::ShowHelp:
            return tell(app::usageText("kl550r"), MB_ICONINFORMATION, 0);
        case app::CommandLine::Action::ShowVersion:
            return tell(std::string("kl550r ") + KL550R_VERSION, MB_ICONINFORMATION, 0);
        case app::CommandLine::Action::UsageError:
            return tell("kl550r: " + commandLine.error, MB_ICONERROR, kUsageExitCode);
        case app::CommandLine::Action::Run:
            break;
    }
    if (!commandLine.screenshotFile.empty())
        return tell("kl550r: --screenshot is not available on Windows", MB_ICONERROR,
                    kUsageExitCode);

    app::RunArchiveModel::useArchive(
        std::filesystem::path(win32app::widen(commandLine.archiveFile)));
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    auto ports = std::make_shared<win32app::ComPortNames>(
        std::array<std::string, 2>{commandLine.com1, commandLine.com2});
    win32app::MainWindow window(ports);
    window.show(showCommand);
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, the arrows, Return and Escape as in a dialog, in every window of the tool.
        if (win32app::handleDialogKeys(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return int(message.wParam);
}
