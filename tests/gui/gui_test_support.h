// Shared pieces of the front-end tests: one offscreen QApplication per test program, hooks
// that record what the user would see, and finding controls by their names.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "ui_hooks.h"

namespace guitest {

/// The application object, made on first use with the offscreen platform unless the
/// environment names another.
QApplication& application();

/// Records the error message boxes, beeps and opened addresses.
struct HookLog {
    QStringList errors;
    int beeps = 0;
    QList<QUrl> openedUrls;

    app::UiHooks hooks();
};

/// Runs the event loop until `done` holds; false when it did not within the deadline.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

template <typename T>
T* find(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
}

}  // namespace guitest
