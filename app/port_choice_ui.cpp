#include "port_choice_ui.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QRadioButton>

#include "port_settings_dialog.h"

namespace app {

PortChoiceUi::PortChoiceUi(QWidget& window, QMenu& optionsMenu, QRadioButton* com1,
                           QRadioButton* com2, ComPorts& ports)
    : QObject(&window), window_(window), com1_(com1), com2_(com2), ports_(ports) {
    auto* action = new QAction(QStringLiteral("&Schnittstellen …"), &optionsMenu);
    action->setObjectName(QStringLiteral("MPorts"));
    // Among the tool's own entries, just before the link test; at the end of a menu without it.
    QAction* linkTest = nullptr;
    for (QAction* entry : optionsMenu.actions())
        if (entry->objectName() == QStringLiteral("MLinkTest"))
            linkTest = entry;
    optionsMenu.insertAction(linkTest, action);
    connect(action, &QAction::triggered, this, &PortChoiceUi::showSettings);
    com1_->installEventFilter(this);
    com2_->installEventFilter(this);
}

PortSettingsDialog* PortChoiceUi::showSettings() {
    if (!dialog_) {
        dialog_ = new PortSettingsDialog(ports_, &window_);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        // Made anew each time, so that it shows what is kept now.
        connect(dialog_, &QDialog::finished, dialog_, &QObject::deleteLater);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

bool PortChoiceUi::eventFilter(QObject* watched, QEvent* event) {
    // The hint is set just before Qt shows it, so that it tells what the port leads to now.
    if (event->type() == QEvent::ToolTip && (watched == com1_ || watched == com2_))
        static_cast<QWidget*>(watched)->setToolTip(ports_.describe(watched == com1_ ? 1 : 2));
    return QObject::eventFilter(watched, event);
}

}  // namespace app
