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
#include <limits>

#include "eval/frame_table_csv.h"
#include "frame_table_model.h"
#include "link_test_keeper.h"
#include "link_test_plot.h"

namespace app {
namespace {

// The figures follow a change this soon, and no more often, while frames come and go.
constexpr int kRefreshMs = 250;
// While nothing changes, only the elapsed time moves on; once a second is enough for that.
constexpr int kIdleRefreshMs = 1000;
// How long the port stays with a test that ended on its own, for the rest of the end frames.
constexpr int kSettleMs = 300;

struct Figure {
    const char* name;
    const char* label;
};
constexpr Figure kFigures[] = {
    {"outcomeValue", "Ergebnis"},
    {"sentValue", "Gesendet"},
    {"goodValue", "Gut"},
    {"corruptedValue", "Fehlerhaft"},
    {"lostValue", "Verloren"},
    {"duplicatedValue", "Doppelt / vertauscht"},
    {"ctsValue", "Ohne CTS"},
    {"lateValue", "Echo verspätet"},
    {"perValue", "PER"},
    {"byteErrorValue", "Bytefehlerrate"},
    {"linkRateValue", "Durchsatz Funkstrecke"},
    {"serialRateValue", "Serielle Leitung (gesendet)"},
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

// Without the sender's end-of-test total the PER can only be higher than shown.
QString perText(const eval::LinkTestReport& report) {
    if (!report.perPercent)
        return QStringLiteral("–");
    return QStringLiteral("%1%2 % (%3)")
        .arg(report.perLowerBound ? QStringLiteral("≥ ") : QString(), number(*report.perPercent, 2),
             QString::fromUtf8(eval::ratingName(eval::ratePer(*report.perPercent)).data()));
}

QString outcomeText(const eval::LinkTestReport& report) {
    if (!report.outcome)
        return QStringLiteral("läuft");
    switch (*report.outcome) {
        case eval::LinkOutcome::Completed:
            return QStringLiteral("abgeschlossen");
        case eval::LinkOutcome::Interrupted:
            return QStringLiteral("abgebrochen");
        case eval::LinkOutcome::DeviceLost:
            return QStringLiteral("Gerät verloren");
        case eval::LinkOutcome::PortFailed:
            return QStringLiteral("Port nicht geöffnet");
        case eval::LinkOutcome::NothingReceived:
            return QStringLiteral("nichts empfangen");
        case eval::LinkOutcome::NoCts:
            return QStringLiteral("kein CTS: nichts gesendet");
        case eval::LinkOutcome::EndFrameMissing:
            return QStringLiteral("Ende-Rahmen fehlt: PER ist eine Untergrenze");
    }
    return {};
}

QString rateText(const std::optional<double>& bytesPerSecond) {
    return bytesPerSecond ? number(*bytesPerSecond) + QStringLiteral(" Byte/s")
                          : QStringLiteral("–");
}

// A form row's label as a QLabel of its own, with its field as buddy, so that its mnemonic
// shows and moves the focus; QFormLayout gives a buddy only to a label made for a widget.
QLabel* buddyLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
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
                               std::function<void()> deviceLost, QWidget* parent)
    : QWidget(parent, Qt::Window),
      port_(port),
      runningChanged_(std::move(runningChanged)),
      deviceLost_(std::move(deviceLost)) {
    setObjectName(QStringLiteral("LinkTestWindow"));
    setWindowTitle(QStringLiteral("Linktest"));
    buildControls();
    tickTimer_.setObjectName(QStringLiteral("tickTimer"));
    tickTimer_.setSingleShot(true);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &LinkTestWindow::ended);
    refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        refresh();
        if (holdsPort_)
            refreshTimer_.start(kIdleRefreshMs);
    });
}

// The owner is going away: the port is no one's to give back to, and must not call into this
// window once it is gone (closing it raises onClose). The table lets go of the engine's frames
// first, since the views that ask it for rows are destroyed after the engine.
LinkTestWindow::~LinkTestWindow() {
    if (holdsPort_)
        releasePortEvents();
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
    // Where the last run was kept, apart from the note on how it went.
    keptNote_ = new QLabel;
    keptNote_->setObjectName(QStringLiteral("keptNote"));
    keptNote_->setWordWrap(true);
    layout->addWidget(keptNote_);
}

QWidget* LinkTestWindow::buildSettings() {
    auto* group = new QGroupBox(QStringLiteral("Einstellungen"));
    auto* form = new QFormLayout(group);
    role_ = new QComboBox;
    role_->setObjectName(QStringLiteral("role"));
    role_->addItems(
        {QStringLiteral("Sender"), QStringLiteral("Echo"), QStringLiteral("Empfänger")});
    form->addRow(buddyLabel(QStringLiteral("&Rolle:"), role_), role_);
    length_ = spinBox("length", eval::kMinPayload, eval::kMaxPayload, 64, QStringLiteral(" Byte"));
    form->addRow(buddyLabel(QStringLiteral("&Länge:"), length_), length_);
    count_ = spinBox("count", 1, 10'000'000, 100, {});
    continuous_ = new QCheckBox(QStringLiteral("&Dauerbetrieb"));
    continuous_->setObjectName(QStringLiteral("continuous"));
    connect(continuous_, &QCheckBox::toggled, count_, &QWidget::setDisabled);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(count_);
    countRow->addWidget(continuous_);
    form->addRow(buddyLabel(QStringLiteral("&Anzahl:"), count_), countRow);
    pause_ = spinBox("pause", 0, 60'000, 0, QStringLiteral(" ms"));
    form->addRow(buddyLabel(QStringLiteral("&Pause:"), pause_), pause_);
    turnaround_ = spinBox("turnaround", 0, 60'000, 50, QStringLiteral(" ms"));
    form->addRow(buddyLabel(QStringLiteral("&Umschaltpause (Echo):"), turnaround_), turnaround_);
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
        form->addRow(buddyLabel(QString::fromUtf8(figure.label) + QLatin1Char(':'), value), value);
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
    failure_.clear();
    startedAt_ = std::chrono::system_clock::now();
    table_->show(&engine_->frames());
    plot_->clear();
    routePortEvents();
    holdsPort_ = true;
    runningChanged_(true);
    startButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    note_->setText(QStringLiteral("Test läuft."));
    refreshTimer_.start(kIdleRefreshMs);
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
    port_.onRlsd([this](comm::SerialPort&) { guarded([this] { tick(); }); });
    port_.onTxEmpty([this](comm::SerialPort&) {
        line_->drained();
        guarded([this] { tick(); });
    });
    port_.onDeviceLost([this](comm::SerialPort&) { onDeviceLost(); });
    port_.onClose([this](comm::SerialPort&) {
        abandon(QStringLiteral("Verbindung getrennt: Test abgebrochen."),
                eval::LinkOutcome::Interrupted, "the port was closed");
    });
}

// The events the window took; the owner installs its own again (it keeps no onClose).
void LinkTestWindow::releasePortEvents() {
    port_.onRxChar(nullptr);
    port_.onCts(nullptr);
    port_.onRlsd(nullptr);
    port_.onTxEmpty(nullptr);
    port_.onDeviceLost(nullptr);
    port_.onClose(nullptr);
}

// A port call that fails ends the test as one whose device is lost; the window says why.
void LinkTestWindow::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        note_->setText(QStringLiteral("Fehler: ") + QString::fromLocal8Bit(error.what()));
        if (engine_)
            engine_->abandon(eval::LinkOutcome::DeviceLost, error.what());
    }
    figuresChanged();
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
    settleTimer_.start(kSettleMs);
}

void LinkTestWindow::tick() {
    engine_->poll();
    scheduleTick();
}

// The engine says when it must be polled next; between its deadlines, the port's events wake
// it. A receiver waiting for frames has only its idle timeout ahead, hours away.
void LinkTestWindow::scheduleTick() {
    const std::optional<eval::TimePoint> deadline = engine_->nextDeadline();
    if (!deadline) {
        tickTimer_.stop();
        return;
    }
    const auto left =
        std::chrono::ceil<eval::Milliseconds>(*deadline - eval::LinkClock::now()).count();
    tickTimer_.start(
        static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())));
}

// The engine has done something: the figures follow soon, however much more happens until
// then.
void LinkTestWindow::figuresChanged() {
    changed_ = true;
    if (holdsPort_ && refreshTimer_.remainingTime() > kRefreshMs)
        refreshTimer_.start(kRefreshMs);
}

void LinkTestWindow::stop() {
    if (!engine_ || !holdsPort_ || settling_)
        return;
    stopRequested_ = true;
    guarded([this] { engine_->stop(); });
}

// The port went away under the test: it ends at once, unfinished, with the reason in the note.
// Abandoning the engine throws nothing, whatever the device does.
void LinkTestWindow::abandon(const QString& why, eval::LinkOutcome outcome,
                             const std::string& reason) {
    if (!holdsPort_)
        return;
    if (!settling_) {  // a test letting its end frames pass has ended already
        note_->setText(why);
        failure_ = why.toStdString();
    }
    engine_->abandon(outcome, reason);
    ended();
}

// The owner learns of the loss first and closes the port on its own calm path; only then does
// it get the port back, so that it does not try to restore the lines of a device that is gone.
void LinkTestWindow::onDeviceLost() {
    port_.onClose(nullptr);
    if (deviceLost_)
        deviceLost_();
    abandon(QStringLiteral("Verbindung verloren: Test abgebrochen."), eval::LinkOutcome::DeviceLost,
            "the device is gone");
}

void LinkTestWindow::ended() {
    if (!holdsPort_)
        return;
    holdsPort_ = false;
    settling_ = false;
    tickTimer_.stop();
    refreshTimer_.stop();
    settleTimer_.stop();
    port_.onClose(nullptr);
    changed_ = true;
    refresh();
    runningChanged_(false);
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    if (note_->text().startsWith(QStringLiteral("Test")))
        note_->setText(QStringLiteral("Test beendet."));
    keepRun();
}

// Every run goes into the run archive when it ends; the note says where it went.
void LinkTestWindow::keepRun() {
    const eval::LinkTestReport report = engine_->report();
    LinkTestEnd end{report.outcome ? eval::outcomeKey(*report.outcome) : "interrupted",
                    report.reason};
    if (!failure_.empty())
        end.reason = failure_;
    const std::string kept = keepLinkTestRun(*engine_, port_.deviceName(), startedAt_, end);
    keptNote_->setText(QString::fromStdString(kept));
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
    setFigure("outcomeValue", outcomeText(r));
    setFigure("sentValue",
              (r.perLowerBound ? QStringLiteral("≥ ") : QString()) + QString::number(r.sent));
    setFigure("goodValue", QString::number(c.good));
    setFigure("corruptedValue", QString::number(c.corrupted));
    setFigure("lostValue", QString::number(c.lost));
    setFigure("duplicatedValue", QStringLiteral("%1 / %2").arg(c.duplicated).arg(c.outOfOrder));
    setFigure("ctsValue", QString::number(r.ctsTimeouts));
    setFigure("lateValue", QString::number(r.late));
    setFigure("perValue", perText(r));
    setFigure("byteErrorValue",
              r.byteErrorRate ? QString::number(*r.byteErrorRate, 'g', 3) : QStringLiteral("–"));
    setFigure("linkRateValue", rateText(r.linkBytesPerSecond));
    setFigure("serialRateValue", rateText(r.serialLineBytesPerSecond));
    setFigure("keyUpValue", summaryText(r.keyUpMs));
    setFigure("roundTripValue", summaryText(r.roundTripMs));
    plot_->addSample(r.elapsedSeconds, r.perPercent,
                     r.roundTripMs ? std::optional(r.roundTripMs->last) : std::nullopt);
    // The table is laid out anew on a refresh: only when the engine did something.
    if (changed_)
        table_->refresh();
    changed_ = false;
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
