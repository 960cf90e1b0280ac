// The few places where the front end reaches the desktop: the error message box, the system
// beep and the web browser. Tests replace them to observe what the user would see.
#pragma once

#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

namespace app {

struct UiHooks {
    std::function<void(const QString& text)> showError;
    std::function<void()> beep;
    std::function<void(const QUrl& url)> openUrl;

    /// Message box, QApplication::beep and QDesktopServices::openUrl.
    static UiHooks desktop();
};

/// The text of a failure, for the error message box.
QString errorText(std::exception_ptr error);

/// Runs a handler and shows what it raises in the error message box, so that no exception
/// ever crosses the Qt event loop.
template <typename Handler>
void runGuarded(const UiHooks& hooks, Handler&& handler) {
    try {
        handler();
    } catch (...) {
        hooks.showError(errorText(std::current_exception()));
    }
}

/// The address of the maker's home page on `host`.
inline QUrl homePageUrl(const QString& host) {
    return QUrl(QStringLiteral("http://") + host);
}

}  // namespace app
