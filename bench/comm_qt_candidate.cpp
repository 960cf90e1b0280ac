// Our component on the Qt event loop, through the tool's own hand-off to the main thread.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <iostream>

#include "comm_candidate.h"
#include "qt_main_thread.h"

namespace bench {

namespace {

struct QtLoop {
    app::QtMainThread thread{
        [](const QString& text) { std::cerr << "kl550r comm: " << text.toStdString() << '\n'; }};

    comm::MainThread& mainThread() { return thread; }
    void handlePending() { QCoreApplication::processEvents(); }
    void runUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        while (!done())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    void runFor(double seconds) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }
};

}  // namespace

std::unique_ptr<Candidate> makeCommQtCandidate() {
    return std::make_unique<CommCandidate<QtLoop>>("kl550r comm, Qt loop");
}

}  // namespace bench
