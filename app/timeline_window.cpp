/*
 * Builds the timeline window and acts as the view of its TimelineController. The pause button, the
 * panel's reset signal and the window's show and hide events call into the controller; it answers
 * through the private TimelineView methods, which put its texts and states into the widgets.
 * Exports started from the toolbar go through chooseAndExport, which asks for a file and reports
 * failures through the hooks.
 */
#include "timeline_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>

#include "measurements_panel.h"
#include "timeline_canvas.h"

namespace app {

namespace {

namespace texts = timeline_texts;

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* noteLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Member order matters: canvas_ takes a reference to controller_, so controller_ is built first.
// It receives the window as its view while the widget pointers are still unset, so it must not
// call the view from its constructor.
TimelineWindow::TimelineWindow(TraceSession& session, std::function<bool()> connected,
                               UiHooks hooks, ChooseFile chooseFile, QWidget* parent)
    : QWidget(parent, Qt::Window),
      hooks_(std::move(hooks)),
      chooseFile_(std::move(chooseFile)),
      controller_(session, *this, std::move(connected), comm::traceNow),
      canvas_(new TimelineCanvas(controller_, this)),
      panel_(new MeasurementsPanel(this)),
      cursors_(noteLabel({}, "Cursor", this)),
      dataFrom_(noteLabel({}, "DatenAb", this)) {
    setObjectName(QStringLiteral("Zeitachsenfenster"));
    setWindowTitle(fromUtf8(texts::kWindowTitle));
    auto* left = new QVBoxLayout;
    // pause_ and span_ are null until this call, so no view method that touches them may run
    // earlier.
    left->addWidget(buildToolbar());
    left->addWidget(canvas_, 1);
    left->addWidget(cursors_);
    left->addWidget(dataFrom_);
    left->addWidget(noteLabel(fromUtf8(texts::kNetworkHint), "Hinweis", this));
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(panel_, 0);
    connect(panel_, &MeasurementsPanel::resetRequested, this,
            [this] { controller_.resetMeasurements(); });
    resize(1200, 560);
    // Hidden explicitly, so showing the window does not show it; setDataFromText reveals it with
    // the first non-empty text.
    dataFrom_->hide();
}

QWidget* TimelineWindow::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    pause_ = new QPushButton(fromUtf8(texts::kPause), bar);
    pause_->setObjectName(QStringLiteral("Pause"));
    pause_->setCheckable(true);
    auto* csv = new QPushButton(fromUtf8(texts::kExportCsv), bar);
    auto* png = new QPushButton(fromUtf8(texts::kExportPng), bar);
    span_ = noteLabel({}, "Bereich", bar);
    // noteLabel switches wrapping on; in the toolbar the text has to stay on one line.
    span_->setWordWrap(false);
    row->addWidget(pause_);
    row->addWidget(csv);
    row->addWidget(png);
    row->addStretch();
    row->addWidget(span_);
    // toggled also fires when code changes the button, which is why showPaused blocks its signals.
    connect(pause_, &QPushButton::toggled, this,
            [this](bool paused) { controller_.setPaused(paused); });
    connect(csv, &QPushButton::clicked, this, [this] {
        chooseAndExport(texts::kCsvTitle, texts::kCsvFilter, &TimelineWindow::exportCsv);
    });
    connect(png, &QPushButton::clicked, this, [this] {
        chooseAndExport(texts::kPngTitle, texts::kPngFilter, &TimelineWindow::exportPng);
    });
    return bar;
}

// Also serves a window that is already open: show() then changes nothing, and the other two bring
// it to the front and ask for the focus.
void TimelineWindow::showAndRaise() {
    show();
    raise();
    activateWindow();
}

void TimelineWindow::showEvent(QShowEvent* event) {
    controller_.shown();
    QWidget::showEvent(event);
}

void TimelineWindow::hideEvent(QHideEvent* event) {
    controller_.hidden();
    QWidget::hideEvent(event);
}

void TimelineWindow::showPaused(bool paused) {
    // Without the blocker setChecked would emit toggled and send the controller's own state back
    // to it as if the user had clicked.
    const QSignalBlocker quiet(pause_);
    pause_->setChecked(paused);
}

void TimelineWindow::setSpanText(const std::string& text) {
    span_->setText(QString::fromStdString(text));
}

void TimelineWindow::setCursorText(const std::string& text) {
    cursors_->setText(QString::fromStdString(text));
}

void TimelineWindow::setDataFromText(const std::string& text) {
    dataFrom_->setText(QString::fromStdString(text));
    // A hidden label takes no room in the layout, so an empty text leaves no gap.
    dataFrom_->setVisible(!text.empty());
}

void TimelineWindow::showMeasurements(const texts::MeasurementTexts& measurements) {
    panel_->showMeasurements(measurements);
}

void TimelineWindow::redraw() {
    // Only schedules a paint event; Qt merges several requests made before the next one.
    canvas_->update();
}

void TimelineWindow::chooseAndExport(const char* caption, const char* filter,
                                     void (TimelineWindow::*exporter)(const QString&)) {
    // The guard covers the dialog as well as the export. A cancelled dialog gives an empty path
    // and ends here without a message.
    runGuarded(hooks_, [&] {
        const QString path = chooseFile_(fromUtf8(caption), fromUtf8(filter));
        if (!path.isEmpty())
            (this->*exporter)(path);
    });
}

void TimelineWindow::exportCsv(const QString& path) {
    controller_.exportCsv(std::filesystem::path(path.toStdString()));
}

void TimelineWindow::exportPng(const QString& path) {
    // The format is fixed, so the file holds PNG data whatever its extension. save reports failure
    // only by its result; the exception carries it to chooseAndExport's guard or to a direct
    // caller.
    if (!canvas_->render().save(path, "PNG"))
        throw std::runtime_error(texts::notWrittenText(path.toStdString()));
}

}  // namespace app
