// Runs an action when any of the widgets it watches is double-clicked with the left button.
#pragma once

#include <QObject>
#include <functional>

namespace app {

class DoubleClickFilter : public QObject {
  public:
    DoubleClickFilter(std::function<void()> action, QObject* parent);

    void watch(QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> action_;
};

}  // namespace app
