#include "gui_test_support.h"

#include <QTest>

// What sanitizer builds must not blame on the tests, said here where every front-end test
// program links it. Fontconfig keeps a few allocations for the life of the process on purpose.
// Qt is not built with the thread sanitizer and synchronises its own threads in ways the
// sanitizer cannot see, so the memory and lock calls made inside Qt are left unchecked; every
// access of the tool's own code stays checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libfreetype.so.6\n";
}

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
