// Program entry: reads the command line, then runs the main window until it is closed.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "com_port_opener.h"
#include "command_line.h"
#include "main_window.h"

namespace {

constexpr int kUsageExitCode = 2;

// Saves a picture of the window once it has been laid out and painted, then ends the loop.
void takeScreenshot(app::MainWindow& window, const QString& file) {
    QTimer::singleShot(0, &window, [&window, file] {
        const bool saved = window.grab().save(file, "PNG");
        if (!saved)
            std::cerr << "kl550r: cannot write " << file.toStdString() << '\n';
        window.close();
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const app::CommandLine commandLine = app::parseCommandLine(args);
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

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kl550r"));
    QApplication::setApplicationVersion(QStringLiteral(KL550R_VERSION));
    app::MainWindow window(app::comPortOpener(commandLine.com1, commandLine.com2),
                           app::UiHooks::desktop());
    window.show();
    if (!commandLine.screenshotFile.empty())
        takeScreenshot(window, QString::fromStdString(commandLine.screenshotFile));
    return QApplication::exec();
}
