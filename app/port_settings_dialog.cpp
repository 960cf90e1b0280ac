/*
 * Offers, for each COM number, a list of the ports found and a text field, where the field is what
 * counts: a click in the list writes that port's name into it. The lists are rebuilt when a
 * watched directory changes, without touching the fields. OK passes the fields to ComPorts through
 * keepChoices; Cancel passes nothing on.
 */
#include "port_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace app {

namespace {

// The list shows a description, while the name for the field travels with the item under this
// role.
constexpr int kDeviceRole = Qt::UserRole;

}  // namespace

// The rows must be built before the first refresh, which fills their lists. `ports` is held by
// reference and must outlive the dialog.
PortSettingsDialog::PortSettingsDialog(ComPorts& ports, QWidget* parent, const QStringList& watched)
    : QDialog(parent), ports_(ports), watcher_(new QFileSystemWatcher(this)) {
    setObjectName(QStringLiteral("PortSettings"));
    setWindowTitle(QStringLiteral("Schnittstellen"));
    auto* layout = new QVBoxLayout(this);
    for (int number = 1; number <= ComPorts::kPortCount; ++number)
        layout->addWidget(buildRow(number));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, &PortSettingsDialog::keepChoices);
    watch(watched);
    // /dev/serial/by-id appears with the first USB adapter; watching /dev notices that.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this, watched] {
        // Watching comes again before listing, because the watcher lets go of a directory that is
        // deleted; one that has come back must be added anew.
        watch(watched);
        refresh();
    });
    refresh();
}

QStringList PortSettingsDialog::defaultWatchedPaths() {
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")};
}

// Numbers count from 1 and rows_ from 0, so COM2 is rows_[1]. The field starts with the kept
// setting even when the command line overrides it; the extra label then says so.
QWidget* PortSettingsDialog::buildRow(int number) {
    auto* group = new QGroupBox(QStringLiteral("COM%1").arg(number), this);
    auto* layout = new QVBoxLayout(group);
    Row& row = rows_[number - 1];
    row.list = new QListWidget(group);
    row.list->setObjectName(QStringLiteral("ports%1").arg(number));
    row.field = new QLineEdit(QString::fromStdString(ports_.kept(number)), group);
    row.field->setObjectName(QStringLiteral("device%1").arg(number));
    row.field->setPlaceholderText(
        QStringLiteral("leer: die %1. gefundene Schnittstelle").arg(number));
    row.field->setClearButtonEnabled(true);
    auto* label = new QLabel(QStringLiteral("&Gerät oder rfc2217://Host:Port:"), group);
    label->setBuddy(row.field);
    layout->addWidget(row.list);
    layout->addWidget(label);
    layout->addWidget(row.field);
    if (ports_.givenOnCommandLine(number)) {
        layout->addWidget(
            new QLabel(QStringLiteral("Zurzeit gilt die Angabe auf der Kommandozeile."), group));
    }
    // The handler copies the field's pointer, so it does not depend on the local reference `row`.
    connect(row.list, &QListWidget::itemClicked, this, [field = row.field](QListWidgetItem* item) {
        field->setText(item->data(kDeviceRole).toString());
    });
    return group;
}

// Skipping missing and already watched directories lets this be called repeatedly with the same
// list.
void PortSettingsDialog::watch(const QStringList& paths) {
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir() && !watcher_->directories().contains(path))
            watcher_->addPath(path);
    }
}

// One search serves both lists, so they show the same ports. An item made with the list as its
// parent adds itself to it.
void PortSettingsDialog::refresh() {
    const std::vector<comm::PortInfo> found = ports_.found();
    for (const Row& row : rows_) {
        row.list->clear();
        for (const comm::PortInfo& port : found) {
            auto* item = new QListWidgetItem(QString::fromStdString(port.description()), row.list);
            item->setData(kDeviceRole, QString::fromStdString(port.preferredName()));
            item->setToolTip(QString::fromStdString(port.preferredName()));
        }
        if (found.empty()) {
            auto* item = new QListWidgetItem(
                QStringLiteral("(keine serielle Schnittstelle gefunden)"), row.list);
            // Without flags the entry is disabled; a click on it would otherwise empty the field,
            // as it carries no device name.
            item->setFlags(Qt::NoItemFlags);
        }
    }
}

// An empty field is passed on as well, so clearing it replaces an earlier choice.
void PortSettingsDialog::keepChoices() {
    for (int number = 1; number <= ComPorts::kPortCount; ++number)
        ports_.keep(number, deviceField(number)->text().toStdString());
}

}  // namespace app
