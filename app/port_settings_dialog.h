// "Schnittstellen": for COM1 and COM2, the serial ports the system has (refreshed while the
// dialog is open, as adapters come and go) and a field for any device path or
// rfc2217://host:port. What is chosen is kept in the user's settings and used from the next
// connect on; an empty field means "the n-th port found".
#pragma once

#include <QDialog>
#include <QStringList>
#include <array>

#include "com_ports.h"

class QFileSystemWatcher;
class QLineEdit;
class QListWidget;

namespace app {

class PortSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    /// `watched` are the directories whose changes mean ports came or went (/dev and
    /// /dev/serial/by-id by default).
    PortSettingsDialog(ComPorts& ports, QWidget* parent = nullptr,
                       const QStringList& watched = defaultWatchedPaths());

    static QStringList defaultWatchedPaths();

    /// Lists the ports found again, keeping what is typed in the fields.
    void refresh();

    QListWidget* portList(int number) const { return rows_[number - 1].list; }
    QLineEdit* deviceField(int number) const { return rows_[number - 1].field; }

  private:
    struct Row {
        QListWidget* list = nullptr;
        QLineEdit* field = nullptr;
    };

    QWidget* buildRow(int number);
    void watch(const QStringList& paths);
    void keepChoices();

    ComPorts& ports_;
    std::array<Row, ComPorts::kPortCount> rows_{};
    QFileSystemWatcher* watcher_;
};

}  // namespace app
