#include "gui_test_support.h"

#include <QTest>

namespace guitest {

QApplication& application() {
    static int argc = 1;
    static char name[] = "kl550r-gui-test";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

app::UiHooks HookLog::hooks() {
    app::UiHooks hooks;
    hooks.showError = [this](const QString& text) { errors.append(text); };
    hooks.beep = [this] { ++beeps; };
    hooks.openUrl = [this](const QUrl& url) { openedUrls.append(url); };
    return hooks;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace guitest
