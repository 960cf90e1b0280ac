// Program entry: reads the command line, then runs the main window until it is closed.
#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "com_ports.h"
#include "command_line.h"
#include "main_window.h"
#include "qt_translations.h"
#include "run_archive_model.h"

namespace {

constexpr int kUsageExitCode = 2;

// Saves a picture of the window once it has been laid out and painted, then ends the loop.
void takeScreenshot(app::MainWindow& window, const QString& file) {
    // The zero timeout queues the grab until the event loop runs: main calls this before exec(),
    // when an exit() would have no loop to end. `file` is copied because the argument is gone by
    // then; `window` is held by reference and lives in main until exec() returns.
    QTimer::singleShot(0, &window, [&window, file] {
        const bool saved = window.grab().save(file, "PNG");
        if (!saved)
            std::cerr << "kl550r: cannot write " << file.toStdString() << '\n';
        window.close();
        // This code becomes the return value of exec() and so of the process: 0 with the picture
        // written, 1 without.
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const app::CommandLine commandLine = app::parseCommandLine(args);
    // The cases that only print return before QApplication exists, so they also work where there
    // is no display.
    switch (commandLine.action) {
        case app::CommandLine::Action::ShowHelp:
            std::cout << app::usageText("kl550r");
            return 0;
        case app::CommandLine::Action::ShowVersion:
            std::cout << "kl550r " << KL550R_VERSION << '\n';
            return 0;
        case app::CommandLine::Action::UsageError:
            std::cerr << "kl550r: " << commandLine.error << '\n'
                      << "Try 'kl550r --help' for more information.\n";
            return kUsageExitCode;
        case app::CommandLine::Action::Run:
            break;
    }

    // Has to precede the window, whose constructor asks for RunArchiveModel::userArchive().
    app::RunArchiveModel::useArchive(commandLine.archiveFile);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kl550r"));
    QApplication::setApplicationVersion(QStringLiteral(KL550R_VERSION));
    QApplication::setOrganizationName(QStringLiteral("kl550r"));
    app::installGermanQtTexts(application);
    // A default-constructed QSettings finds its store by the organization and application names,
    // so both are set above.
    QSettings settings;
    auto ports = std::make_shared<app::ComPorts>(
        std::array<std::string, 2>{commandLine.com1, commandLine.com2}, settings);
    app::MainWindow window(ports->opener(), app::UiHooks::desktop());
    // The same object supplies the window's opener, so the reasons shown for a failed connect come
    // from the port choices in use.
    window.setComPorts(ports);
    window.show();
    if (!commandLine.screenshotFile.empty())
        takeScreenshot(window, QString::fromStdString(commandLine.screenshotFile));
    return QApplication::exec();
}
