/*
 * Puts the link test on screen and acts as the view of eval::LinkTestController. The buttons call
 * the controller, which reports back through the set, show, plot and timer methods further down;
 * the window holds no test logic of its own. Three timers are lent to the controller, which starts
 * and stops them by name and is told when one fires. A measurement panel shares the port and the
 * settings form, and each side is kept from starting while the other is busy.
 */
#include "link_test_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include <filesystem>
#include <limits>

#include "frame_table_model.h"
#include "link_test_keeper.h"
#include "link_test_plot.h"
#include "measurement_panel.h"
#include "range_test_box.h"

namespace app {
namespace {

namespace texts = eval::link_texts;

QString qt(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A form row's label as a QLabel of its own, with its field as buddy, so that its mnemonic
// shows and moves the focus; QFormLayout gives a buddy only to a label made for a widget.
QLabel* buddyLabel(const QString& text, QWidget* buddy) {
    // The label has no parent yet; the form layout gives it one when the row is added.
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QSpinBox* spinBox(const char* name, const texts::FieldRange& range, const char* suffix) {
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    // The range has to be set before the value: a new QSpinBox allows 0 to 99, so a starting value
    // of 200 set first would be cut to 99.
    box->setRange(static_cast<int>(range.low), static_cast<int>(range.high));
    box->setValue(static_cast<int>(range.initial));
    box->setSuffix(qt(suffix));
    return box;
}

}  // namespace

LinkTestWindow::LinkTestWindow(comm::SerialPort& port, std::function<void(bool)> runningChanged,
                               std::function<void()> deviceLost, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("LinkTestWindow"));
    setWindowTitle(qt(texts::kWindowTitle));
    // The widgets come first, because the steps below already use the layout and range_, and the
    // callbacks they hand out use the start button and the note labels.
    buildControls();
    tickTimer_.setObjectName(QStringLiteral("tickTimer"));
    refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
    // Single shot: a timer fires once and stays quiet until startTimer() is called for it again.
    // The handlers read controller_ only when they fire, so they can be connected before the
    // controller exists.
    for (auto timer : {eval::LinkTimer::Tick, eval::LinkTimer::Refresh, eval::LinkTimer::Settle}) {
        timerFor(timer).setSingleShot(true);
        connect(&timerFor(timer), &QTimer::timeout, this,
                [this, timer] { controller_->timerFired(timer); });
    }
    // The panel reads the form and asks about a running test at the time of need, through
    // callbacks, so it may be made before the controller. While it measures, the start button is
    // off. runningChanged and deviceLost are passed without a move here because both are still
    // needed below, where they are moved away.
    measurement_ = new MeasurementPanel(
        port, [this] { return form(); }, [this] { return controller_->running(); },
        [this](bool measuring) { startButton_->setEnabled(!measuring); }, runningChanged,
        deviceLost, this);
    // layout() is the vertical layout made in buildControls(); before that call it would be null.
    layout()->addWidget(measurement_);
    // Every run goes into the run archive once it gives the port back; the line under the
    // note says where it went.
    auto keeping = keepingRuns(
        std::move(runningChanged), [this] { return controller_->engine(); },
        [&port] { return port.deviceName(); },
        [this](const std::string& kept) { keptNote_->setText(QString::fromStdString(kept)); },
        [this] { return rangeRecord(range_->panel()); });
    // The port is held by reference, here and in the callback above that reads the device name, so
    // it must outlive the window.
    controller_ = std::make_unique<eval::LinkTestController>(
        port, static_cast<eval::LinkTestView&>(*this), eval::LinkClock::now, std::move(keeping),
        std::move(deviceLost));
    controller_->setCompanion(&range_->panel());
}

// The controller goes first: it gives the port's events back and lets the table drop the
// engine's frames while the widgets still exist.
LinkTestWindow::~LinkTestWindow() {
    controller_.reset();
}

void LinkTestWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(buildSettings());
    // The figures and the range test share the spare width equally, while the settings, with
    // stretch 0, keep about the width they need.
    top->addWidget(buildFigures(), 1);
    range_ = new RangeTestBox;
    range_->setObjectName(QStringLiteral("rangeTest"));
    top->addWidget(range_, 1);
    layout->addLayout(top);
    plot_ = new LinkTestPlot;
    plot_->setObjectName(QStringLiteral("plot"));
    layout->addWidget(plot_, 1);
    // The model gets the window as parent because setModel() does not take ownership. The widgets
    // need no parent here: adding them to a layout of this window makes them its children.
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
    auto* group = new QGroupBox(qt(texts::kSettingsGroup));
    auto* form = new QFormLayout(group);
    role_ = new QComboBox;
    role_->setObjectName(QStringLiteral("role"));
    // form() passes on the index of the chosen entry, not its text, so the order of kRoles carries
    // meaning.
    for (const char* role : texts::kRoles)
        role_->addItem(qt(role));
    form->addRow(buddyLabel(qt(texts::kRoleLabel), role_), role_);
    length_ = spinBox("length", texts::kLengthRange, texts::kByteSuffix);
    form->addRow(buddyLabel(qt(texts::kLengthLabel), length_), length_);
    count_ = spinBox("count", texts::kCountRange, "");
    continuous_ = new QCheckBox(qt(texts::kContinuous));
    continuous_->setObjectName(QStringLiteral("continuous"));
    // Only greys the field out; the number stays in it, and form() hands over both the count and
    // the continuous flag.
    connect(continuous_, &QCheckBox::toggled, count_, &QWidget::setDisabled);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(count_);
    countRow->addWidget(continuous_);
    form->addRow(buddyLabel(qt(texts::kCountLabel), count_), countRow);
    pause_ = spinBox("pause", texts::kPauseRange, texts::kMsSuffix);
    form->addRow(buddyLabel(qt(texts::kPauseLabel), pause_), pause_);
    turnaround_ = spinBox("turnaround", texts::kTurnaroundRange, texts::kMsSuffix);
    form->addRow(buddyLabel(qt(texts::kTurnaroundLabel), turnaround_), turnaround_);
    awaitEcho_ = new QCheckBox(qt(texts::kAwaitEcho));
    awaitEcho_->setObjectName(QStringLiteral("awaitEcho"));
    form->addRow(awaitEcho_);
    startButton_ = new QPushButton(qt(texts::kStart));
    startButton_->setObjectName(QStringLiteral("start"));
    stopButton_ = new QPushButton(qt(texts::kStop));
    stopButton_->setObjectName(QStringLiteral("stop"));
    // Nothing runs at first; from then on setRunning() switches the two buttons in opposite
    // directions.
    stopButton_->setEnabled(false);
    auto* exportButton = new QPushButton(qt(texts::kExportCsv));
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
    auto* group = new QGroupBox(qt(texts::kFiguresGroup));
    auto* form = new QFormLayout(group);
    // The position in kFigures becomes the index into figures_, and setFigure() looks a label up
    // by the number of its Figure value. The table and the enumeration must therefore keep the
    // same order, or values would appear beside the wrong captions.
    for (std::size_t i = 0; i < texts::kFigures.size(); ++i) {
        auto* value = new QLabel(qt(texts::kNone));
        value->setObjectName(QString::fromLatin1(texts::kFigures[i].name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(buddyLabel(qt(texts::kFigures[i].label) + QLatin1Char(':'), value), value);
        figures_[i] = value;
    }
    return group;
}

void LinkTestWindow::start() {
    controller_->start();
}

void LinkTestWindow::stop() {
    controller_->stop();
}

bool LinkTestWindow::exportCsv(const QString& path) {
    // Going through UTF-16 lets std::filesystem do the conversion to the platform's own path
    // encoding, so names with non-ASCII letters survive.
    return controller_->exportCsv(std::filesystem::path(path.toStdU16String()));
}

void LinkTestWindow::chooseCsvFile() {
    const QString path = QFileDialog::getSaveFileName(
        this, qt(texts::kExportTitle), qt(texts::kExportDefaultName), qt(texts::kExportFilter));
    // The dialog returns an empty path when the user cancels.
    if (!path.isEmpty())
        exportCsv(path);
}

void LinkTestWindow::closeEvent(QCloseEvent* event) {
    // A link test or a measurement may be under way, and both would go on using the port behind a
    // closed window, so both are told to stop.
    stop();
    measurement_->stop();
    event->accept();
}

QTimer& LinkTestWindow::timerFor(eval::LinkTimer timer) {
    switch (timer) {
        case eval::LinkTimer::Tick:
            return tickTimer_;
        case eval::LinkTimer::Refresh:
            return refreshTimer_;
        // Settle leaves the switch and gets the return at the end, which gives the function a
        // result on every path without a default case.
        case eval::LinkTimer::Settle:
            break;
    }
    return settleTimer_;
}

eval::LinkTestForm LinkTestWindow::form() const {
    eval::LinkTestForm form;
    form.role = role_->currentIndex();
    form.length = length_->value();
    form.count = count_->value();
    form.continuous = continuous_->isChecked();
    form.pause = pause_->value();
    form.turnaround = turnaround_->value();
    form.awaitEcho = awaitEcho_->isChecked();
    return form;
}

void LinkTestWindow::setFigure(texts::Figure figure, const std::string& text) {
    figures_[static_cast<std::size_t>(figure)]->setText(QString::fromStdString(text));
}

void LinkTestWindow::setNote(const std::string& text) {
    note_->setText(QString::fromStdString(text));
}

// Called by the controller, so the buttons follow the actual state of the test rather than the
// clicks.
void LinkTestWindow::setRunning(bool running) {
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
}

// The table keeps only the pointer, so the frames must stay alive until another call replaces it;
// null empties the table.
void LinkTestWindow::showFrames(const std::vector<eval::FrameRecord>* frames) {
    table_->show(frames);
}

void LinkTestWindow::framesChanged() {
    table_->refresh();
}

void LinkTestWindow::clearPlot() {
    plot_->clear();
}

void LinkTestWindow::addPlotSample(double seconds, std::optional<double> perPercent,
                                   std::optional<double> roundTripMs) {
    plot_->addSample(seconds, perPercent, roundTripMs);
}

void LinkTestWindow::startTimer(eval::LinkTimer timer, eval::Milliseconds interval) {
    // QTimer takes an int, while the interval may be wider. A value of -5 becomes 0, which fires
    // on the next pass of the event loop, and 3000000000 becomes 2147483647 instead of wrapping to
    // a negative number. Starting a timer that is already running begins its interval anew.
    timerFor(timer).start(static_cast<int>(
        std::clamp<long long>(interval.count(), 0, std::numeric_limits<int>::max())));
}

void LinkTestWindow::stopTimer(eval::LinkTimer timer) {
    timerFor(timer).stop();
}

}  // namespace app
