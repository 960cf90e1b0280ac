#include "ui_hooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace app {

UiHooks UiHooks::desktop() {
    UiHooks hooks;
    hooks.showError = [](const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
    };
    hooks.beep = [] { QApplication::beep(); };
    // The result is not looked at: without a browser there is nothing more the tool can do.
    hooks.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return hooks;
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

}  // namespace app
