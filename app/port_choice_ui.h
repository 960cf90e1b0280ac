// Where the main window shows what its port names lead to: the "Schnittstellen …" entry of
// the Options menu, which opens the port settings, and the hover hints of the COM buttons,
// worked out afresh each time they show.
#pragma once

#include <QObject>
#include <QPointer>

#include "com_ports.h"

class QMenu;
class QRadioButton;

namespace app {

class PortSettingsDialog;

class PortChoiceUi : public QObject {
    Q_OBJECT

  public:
    /// `ports` must outlive this object, which `window` owns.
    PortChoiceUi(QWidget& window, QMenu& optionsMenu, QRadioButton* com1, QRadioButton* com2,
                 ComPorts& ports);

    /// Opens the port settings, or raises them when they are open already.
    PortSettingsDialog* showSettings();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    QRadioButton* com1_;
    QRadioButton* com2_;
    ComPorts& ports_;
    QPointer<PortSettingsDialog> dialog_;
};

}  // namespace app
