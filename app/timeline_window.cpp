#include "timeline_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>
#include <stdexcept>

#include "eval/trace_csv.h"
#include "measurements_panel.h"
#include "timeline_canvas.h"

namespace app {

namespace {

// Measuring a full ring takes a few milliseconds; while events stream in, once a second is
// often enough for figures a person reads.
constexpr std::int64_t kMeasureEveryNs = 1'000'000'000;

QString spanText(std::int64_t ns) {
    const auto number = [](double value) {
        return QString::number(value, 'g', 3).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    if (ns >= 60'000'000'000)
        return number(double(ns) / 60e9) + QStringLiteral(" min");
    if (ns >= 1'000'000'000)
        return number(double(ns) / 1e9) + QStringLiteral(" s");
    return number(double(ns) / 1e6) + QStringLiteral(" ms");
}

QLabel* noteLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

TimelineWindow::TimelineWindow(TraceSession& session, std::function<bool()> connected,
                               UiHooks hooks, ChooseFile chooseFile, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      connected_(std::move(connected)),
      hooks_(std::move(hooks)),
      chooseFile_(std::move(chooseFile)),
      canvas_(new TimelineCanvas(lanes_, view_, session.ring().anchor(), this)),
      panel_(new MeasurementsPanel(this)),
      cursors_(noteLabel({}, "Cursor", this)),
      dataFrom_(noteLabel({}, "DatenAb", this)) {
    setObjectName(QStringLiteral("Zeitachsenfenster"));
    setWindowTitle(QStringLiteral("KL-550-R   Zeitachse und Messwerte"));
    auto* left = new QVBoxLayout;
    left->addWidget(buildToolbar());
    left->addWidget(canvas_, 1);
    left->addWidget(cursors_);
    left->addWidget(dataFrom_);
    left->addWidget(noteLabel(QStringLiteral("Hinweis: Über RFC 2217 (Netzwerk) sind die Zeiten "
                                             "jene, zu denen die Meldungen hier ankommen."),
                              "Hinweis", this));
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(panel_, 0);
    connect(canvas_, &TimelineCanvas::viewChanged, this, &TimelineWindow::updateReadouts);
    connect(panel_, &MeasurementsPanel::resetRequested, this, &TimelineWindow::resetMeasurements);
    TraceFollower& follower = session_.follower();
    connect(&follower, &TraceFollower::eventsArrived, this, &TimelineWindow::takeEvents);
    connect(&follower, &TraceFollower::ticked, this, &TimelineWindow::onTick);
    connect(&follower, &TraceFollower::wentQuiet, this, &TimelineWindow::refreshMeasurements);
    resize(1200, 560);
    dataFrom_->hide();
}

QWidget* TimelineWindow::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    pause_ = new QPushButton(QStringLiteral("&Pause"), bar);
    pause_->setObjectName(QStringLiteral("Pause"));
    pause_->setCheckable(true);
    auto* csv = new QPushButton(QStringLiteral("&CSV exportieren …"), bar);
    auto* png = new QPushButton(QStringLiteral("P&NG exportieren …"), bar);
    span_ = noteLabel({}, "Bereich", bar);
    span_->setWordWrap(false);
    row->addWidget(pause_);
    row->addWidget(csv);
    row->addWidget(png);
    row->addStretch();
    row->addWidget(span_);
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        view_.setLive(!paused);
        followPresent();
        updateReadouts();
    });
    connect(csv, &QPushButton::clicked, this, [this] {
        chooseAndExport(QStringLiteral("Ereignisse als CSV speichern"),
                        QStringLiteral("CSV-Dateien (*.csv)"), &TimelineWindow::exportCsv);
    });
    connect(png, &QPushButton::clicked, this, [this] {
        chooseAndExport(QStringLiteral("Zeitachse als PNG speichern"),
                        QStringLiteral("PNG-Bilder (*.png)"), &TimelineWindow::exportPng);
    });
    return bar;
}

void TimelineWindow::showAndRaise() {
    show();
    raise();
    activateWindow();
}

void TimelineWindow::setCursors(std::int64_t aNs, std::int64_t bNs) {
    view_.setCursor(TimelineViewport::Cursor::A, aNs);
    view_.setCursor(TimelineViewport::Cursor::B, bNs);
    canvas_->update();
    updateReadouts();
}

void TimelineWindow::showEvent(QShowEvent* event) {
    reload();
    QWidget::showEvent(event);
}

// A hidden window keeps nothing up to date; on showing it reads the whole ring again.
void TimelineWindow::reload() {
    lanes_.clear();
    session_.follower().drainNow();
    lanes_.append(session_.ring().events());
    followPresent();
    refreshMeasurements();
    updateReadouts();
}

void TimelineWindow::takeEvents(const std::vector<comm::TraceEvent>& events) {
    if (!isVisible())
        return;
    lanes_.append(events);
    if (const std::optional<std::int64_t> from = session_.ring().dataFrom())
        lanes_.dropBefore(*from);
}

void TimelineWindow::onTick() {
    if (!isVisible())
        return;
    followPresent();
    if (comm::traceNow() - lastMeasuredNs_ >= kMeasureEveryNs)
        refreshMeasurements();
    updateReadouts();
}

void TimelineWindow::followPresent() {
    const std::int64_t present =
        connected_() ? comm::traceNow() : lanes_.lastTime().value_or(comm::traceNow());
    view_.follow(present);
    pause_->setChecked(!view_.isLive());
    canvas_->update();
}

void TimelineWindow::refreshMeasurements() {
    if (!isVisible())
        return;
    lastMeasuredNs_ = comm::traceNow();
    panel_->showMeasurements(eval::measure(session_.ring().events(), measuredFromNs_));
}

void TimelineWindow::resetMeasurements() {
    measuredFromNs_ = comm::traceNow();
    refreshMeasurements();
}

void TimelineWindow::updateReadouts() {
    pause_->setChecked(!view_.isLive());
    span_->setText(QStringLiteral("Bereich: ") + spanText(view_.span()) +
                   (view_.isLive() ? QStringLiteral(" (live)") : QStringLiteral(" (angehalten)")));
    const eval::ClockAnchor& anchor = session_.ring().anchor();
    QString text;
    for (auto [cursor, name] : {std::pair{TimelineViewport::Cursor::A, "A"},
                                std::pair{TimelineViewport::Cursor::B, "B"}}) {
        const std::optional<std::int64_t> t = view_.cursor(cursor);
        text += QStringLiteral("Cursor %1: %2   ")
                    .arg(QLatin1String(name), t ? timeOfDay(anchor, *t, 6) : QStringLiteral("–"));
    }
    if (const std::optional<std::int64_t> difference = view_.cursorDifference())
        text += QStringLiteral("B − A: ") + durationText(*difference);
    cursors_->setText(text);
    const std::optional<std::int64_t> from = session_.ring().dataFrom();
    dataFrom_->setVisible(from.has_value());
    if (from)
        dataFrom_->setText(QStringLiteral("Daten ab %1 (ältere Ereignisse sind verworfen)")
                               .arg(timeOfDay(anchor, *from, 3)));
}

void TimelineWindow::chooseAndExport(const QString& caption, const QString& filter,
                                     void (TimelineWindow::*exporter)(const QString&)) {
    runGuarded(hooks_, [&] {
        const QString path = chooseFile_(caption, filter);
        if (!path.isEmpty())
            (this->*exporter)(path);
    });
}

void TimelineWindow::exportCsv(const QString& path) {
    const std::vector<comm::TraceEvent> events = session_.ring().events();
    const std::int64_t origin =
        eval::connectedAt(events, events.empty() ? 0 : events.front().timeNs);
    std::ofstream out(path.toStdString());
    if (!out)
        throw std::runtime_error("Kann " + path.toStdString() + " nicht schreiben.");
    eval::writeCsv(out, events, session_.ring().anchor(), origin);
}

void TimelineWindow::exportPng(const QString& path) {
    if (!canvas_->render().save(path, "PNG"))
        throw std::runtime_error("Kann " + path.toStdString() + " nicht schreiben.");
}

}  // namespace app
