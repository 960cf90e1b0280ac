#include "qt_main_thread.h"

#include <QPointer>
#include <QSocketNotifier>

#include "ui_hooks.h"

namespace app {

namespace {

class NotifierWatch : public comm::DescriptorWatch {
  public:
    NotifierWatch(int fd, QSocketNotifier::Type type, std::function<void()> ready)
        : notifier_(new QSocketNotifier(fd, type)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                         [ready = std::make_shared<std::function<void()>>(std::move(ready))] {
                             // Held here: the callback may end its own watch.
                             const auto keep = ready;
                             (*keep)();
                         });
    }
    ~NotifierWatch() override {
        if (!notifier_)
            return;
        // The watch may end inside its own callback, which the notifier is still emitting:
        // it stops at once and goes when the loop next runs.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    void setEnabled(bool enabled) override {
        if (notifier_)
            notifier_->setEnabled(enabled);
    }

  private:
    QPointer<QSocketNotifier> notifier_;
};

}  // namespace

QtMainThread::QtMainThread(ErrorReport reportError) : reportError_(std::move(reportError)) {}

void QtMainThread::post(std::function<void()> task) {
    tasks_.post(std::move(task));
}

std::unique_ptr<comm::DescriptorWatch> QtMainThread::watchReadable(int fd,
                                                                   std::function<void()> ready) {
    return std::make_unique<NotifierWatch>(fd, QSocketNotifier::Read, std::move(ready));
}

std::unique_ptr<comm::DescriptorWatch> QtMainThread::watchWritable(int fd,
                                                                   std::function<void()> ready) {
    return std::make_unique<NotifierWatch>(fd, QSocketNotifier::Write, std::move(ready));
}

void QtMainThread::report(std::exception_ptr error, const void* /*sender*/) {
    reportError_(errorText(error));
}

}  // namespace app
