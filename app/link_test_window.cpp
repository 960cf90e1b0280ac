#include "link_test_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "eval/frame_table_csv.h"
#include "frame_table_model.h"
#include "link_test_plot.h"

namespace app {
namespace {

constexpr int kRefreshMs = 250;
// How long the port stays with a test that ended on its own, for the rest of the end frames.
constexpr int kSettleMs = 300;
// The engine is polled at least this often while nothing else wakes it.
constexpr int kLongestTickMs = 50;

struct Figure {
    const char* name;
    const char* label;
};
constexpr Figure kFigures[] = {
    {"sentValue", "Gesendet"},
    {"goodValue", "Gut"},
    {"corruptedValue", "Fehlerhaft"},
    {"lostValue", "Verloren"},
    {"duplicatedValue", "Doppelt / vertauscht"},
    {"ctsValue", "Ohne CTS"},
    {"perValue", "PER"},
    {"byteErrorValue", "Bytefehlerrate"},
    {"throughputValue", "Durchsatz netto / brutto"},
    {"keyUpValue", "Tastverzögerung"},
    {"roundTripValue", "Umlaufzeit"},
};

QString number(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

QString summaryText(const std::optional<eval::Summary>& summary) {
    if (!summary)
        return QStringLiteral("–");
    return QStringLiteral("min %1 / Median %2 / p95 %3 / max %4 ms")
        .arg(number(summary->min), number(summary->median), number(summary->p95),
             number(summary->max));
}

QString perText(const eval::LinkTestReport& report) {
    if (!report.perPercent)
        return QStringLiteral("–");
    return QStringLiteral("%1 % (%2)")
        .arg(number(*report.perPercent, 2),
             QString::fromUtf8(eval::ratingName(eval::ratePer(*report.perPercent)).data()));
}

QSpinBox* spinBox(const char* name, int low, int high, int value, const QString& suffix) {
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

}  // namespace

LinkTestWindow::LinkTestWindow(comm::SerialPort& port, std::function<void(bool)> runningChanged,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), port_(port), runningChanged_(std::move(runningChanged)) {
    setObjectName(QStringLiteral("LinkTestWindow"));
    setWindowTitle(QStringLiteral("Linktest"));
    buildControls();
    tickTimer_.setSingleShot(true);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &LinkTestWindow::refresh);
}

// The owner is going away: the port is no one's to give back to. The table lets go of the
// engine's frames first, since the views that ask it for rows are destroyed after the engine.
LinkTestWindow::~LinkTestWindow() {
    if (table_)
        table_->show(nullptr);
    if (engine_)
        engine_->stop();
}

void LinkTestWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(buildSettings());
    top->addWidget(buildFigures(), 1);
    layout->addLayout(top);
    plot_ = new LinkTestPlot;
    plot_->setObjectName(QStringLiteral("plot"));
    layout->addWidget(plot_, 1);
    table_ = new FrameTableModel(this);
    auto* view = new QTableView;
    view->setObjectName(QStringLiteral("frameTable"));
    view->setModel(table_);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    layout->addWidget(view, 1);
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("note"));
    layout->addWidget(note_);
}

QWidget* LinkTestWindow::buildSettings() {
    auto* group = new QGroupBox(QStringLiteral("Einstellungen"));
    auto* form = new QFormLayout(group);
    role_ = new QComboBox;
    role_->setObjectName(QStringLiteral("role"));
    role_->addItems(
        {QStringLiteral("Sender"), QStringLiteral("Echo"), QStringLiteral("Empfänger")});
    form->addRow(QStringLiteral("&Rolle:"), role_);
    length_ = spinBox("length", eval::kMinPayload, eval::kMaxPayload, 64, QStringLiteral(" Byte"));
    form->addRow(QStringLiteral("&Länge:"), length_);
    count_ = spinBox("count", 1, 10'000'000, 100, {});
    continuous_ = new QCheckBox(QStringLiteral("&Dauerbetrieb"));
    continuous_->setObjectName(QStringLiteral("continuous"));
    connect(continuous_, &QCheckBox::toggled, count_, &QWidget::setDisabled);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(count_);
    countRow->addWidget(continuous_);
    form->addRow(QStringLiteral("&Anzahl:"), countRow);
    pause_ = spinBox("pause", 0, 60'000, 0, QStringLiteral(" ms"));
    form->addRow(QStringLiteral("&Pause:"), pause_);
    turnaround_ = spinBox("turnaround", 0, 60'000, 50, QStringLiteral(" ms"));
    form->addRow(QStringLiteral("&Umschaltpause (Echo):"), turnaround_);
    awaitEcho_ = new QCheckBox(QStringLiteral("Auf &Echo warten"));
    awaitEcho_->setObjectName(QStringLiteral("awaitEcho"));
    form->addRow(awaitEcho_);
    startButton_ = new QPushButton(QStringLiteral("&Start"));
    startButton_->setObjectName(QStringLiteral("start"));
    stopButton_ = new QPushButton(QStringLiteral("S&topp"));
    stopButton_->setObjectName(QStringLiteral("stop"));
    stopButton_->setEnabled(false);
    auto* exportButton = new QPushButton(QStringLiteral("CSV e&xportieren …"));
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    connect(startButton_, &QPushButton::clicked, this, &LinkTestWindow::start);
    connect(stopButton_, &QPushButton::clicked, this, &LinkTestWindow::stop);
    connect(exportButton, &QPushButton::clicked, this, &LinkTestWindow::chooseCsvFile);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startButton_);
    buttons->addWidget(stopButton_);
    buttons->addWidget(exportButton);
    form->addRow(buttons);
    return group;
}

QWidget* LinkTestWindow::buildFigures() {
    auto* group = new QGroupBox(QStringLiteral("Messwerte"));
    auto* form = new QFormLayout(group);
    for (const Figure& figure : kFigures) {
        auto* value = new QLabel(QStringLiteral("–"));
        value->setObjectName(QString::fromLatin1(figure.name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromUtf8(figure.label) + QLatin1Char(':'), value);
    }
    return group;
}

eval::LinkTestSettings LinkTestWindow::settingsFromControls() const {
    eval::LinkTestSettings settings;
    settings.role = static_cast<eval::LinkRole>(role_->currentIndex());
    settings.payloadLength = static_cast<std::uint16_t>(length_->value());
    settings.frames = continuous_->isChecked() ? 0 : static_cast<std::uint32_t>(count_->value());
    settings.pause = eval::Milliseconds(pause_->value());
    settings.turnaround = eval::Milliseconds(turnaround_->value());
    settings.awaitEcho = awaitEcho_->isChecked();
    // In the window a receiver or echo runs until stopped or the sender's end frames.
    settings.idleTimeout = std::chrono::hours(24);
    return settings;
}

void LinkTestWindow::start() {
    if (running())
        return;
    if (!port_.isPortOpen()) {
        note_->setText(QStringLiteral("Nicht verbunden: bitte erst im Hauptfenster verbinden."));
        return;
    }
    line_ = std::make_unique<eval::SerialPortLine>(port_);
    engine_ = std::make_unique<eval::LinkTestEngine>(*line_, eval::LinkClock::now,
                                                     settingsFromControls());
    stopRequested_ = false;
    table_->show(&engine_->frames());
    plot_->clear();
    routePortEvents();
    holdsPort_ = true;
    runningChanged_(true);
    startButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    note_->setText(QStringLiteral("Test läuft."));
    refreshTimer_.start();
    guarded([this] {
        engine_->start();
        tick();
    });
}

void LinkTestWindow::routePortEvents() {
    port_.onRxChar([this](comm::SerialPort&, std::int32_t) {
        guarded([this] { engine_->bytesArrived(); });
        scheduleTick();
    });
    port_.onCts([this](comm::SerialPort&) { guarded([this] { tick(); }); });
    port_.onTxEmpty([this](comm::SerialPort&) {
        line_->drained();
        guarded([this] { tick(); });
    });
}

// A port call that fails ends the test; the window says why.
void LinkTestWindow::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        note_->setText(QStringLiteral("Fehler: ") + QString::fromLocal8Bit(error.what()));
        if (engine_)
            engine_->stop();
    }
    if (holdsPort_ && !settling_ && (!engine_->running() || !port_.isPortOpen()))
        settleThenEnd();
}

// A test that ended on the sender's end-of-test frames may have more of them on the way: they
// are read and dropped for a moment, so they do not appear in the main window's receive pane.
void LinkTestWindow::settleThenEnd() {
    if (stopRequested_ || !port_.isPortOpen()) {
        ended();
        return;
    }
    settling_ = true;
    port_.onRxChar([this](comm::SerialPort& port, std::int32_t count) {
        std::vector<std::uint8_t> dropped(static_cast<std::size_t>(std::max(count, 1)));
        guarded([&] { port.readBytes(dropped.data(), static_cast<std::int32_t>(dropped.size())); });
    });
    QTimer::singleShot(kSettleMs, this, [this] {
        settling_ = false;
        ended();
    });
}

void LinkTestWindow::tick() {
    engine_->poll();
    scheduleTick();
}

void LinkTestWindow::scheduleTick() {
    if (!engine_->running())
        return;
    int wait = kLongestTickMs;
    if (const auto deadline = engine_->nextDeadline()) {
        const auto left =
            std::chrono::ceil<eval::Milliseconds>(*deadline - eval::LinkClock::now()).count();
        wait = static_cast<int>(std::clamp<long long>(left, 0, kLongestTickMs));
    }
    tickTimer_.start(wait);
}

void LinkTestWindow::stop() {
    if (!engine_ || !holdsPort_ || settling_)
        return;
    stopRequested_ = true;
    guarded([this] { engine_->stop(); });
}

void LinkTestWindow::ended() {
    holdsPort_ = false;
    tickTimer_.stop();
    refreshTimer_.stop();
    refresh();
    runningChanged_(false);
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    if (note_->text().startsWith(QStringLiteral("Test")))
        note_->setText(QStringLiteral("Test beendet."));
}

void LinkTestWindow::setFigure(const char* name, const QString& text) {
    if (auto* label = findChild<QLabel*>(QString::fromLatin1(name)))
        label->setText(text);
}

void LinkTestWindow::refresh() {
    if (!engine_)
        return;
    const eval::LinkTestReport r = engine_->report();
    const eval::FrameCounts& c = r.counts;
    setFigure("sentValue", QString::number(r.sent));
    setFigure("goodValue", QString::number(c.good));
    setFigure("corruptedValue", QString::number(c.corrupted));
    setFigure("lostValue", QString::number(c.lost));
    setFigure("duplicatedValue", QStringLiteral("%1 / %2").arg(c.duplicated).arg(c.outOfOrder));
    setFigure("ctsValue", QString::number(r.ctsTimeouts));
    setFigure("perValue", perText(r));
    setFigure("byteErrorValue",
              r.byteErrorRate ? QString::number(*r.byteErrorRate, 'g', 3) : QStringLiteral("–"));
    setFigure("throughputValue",
              QStringLiteral("%1 / %2 Byte/s")
                  .arg(r.netBytesPerSecond ? number(*r.netBytesPerSecond) : QStringLiteral("–"),
                       number(r.grossBytesPerSecond)));
    setFigure("keyUpValue", summaryText(r.keyUpMs));
    setFigure("roundTripValue", summaryText(r.roundTripMs));
    plot_->addSample(r.elapsedSeconds, r.perPercent,
                     r.roundTripMs ? std::optional(r.roundTripMs->last) : std::nullopt);
    table_->refresh();
}

bool LinkTestWindow::exportCsv(const QString& path) {
    QFile file(path);
    const std::string csv =
        eval::frameTableCsv(engine_ ? engine_->frames() : std::vector<eval::FrameRecord>{});
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size())) {
        note_->setText(QStringLiteral("%1 kann nicht geschrieben werden.").arg(path));
        return false;
    }
    note_->setText(QStringLiteral("Tabelle nach %1 exportiert.").arg(path));
    return true;
}

void LinkTestWindow::chooseCsvFile() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Tabelle exportieren"),
                                                      QStringLiteral("linktest.csv"),
                                                      QStringLiteral("CSV-Dateien (*.csv)"));
    if (!path.isEmpty())
        exportCsv(path);
}

void LinkTestWindow::closeEvent(QCloseEvent* event) {
    stop();
    event->accept();
}

}  // namespace app
