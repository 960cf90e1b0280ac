/*
 * Builds the controls for profiling, calibrating and sweeping and ties them to an
 * eval::MeasurementController that does the work. The panel is the controller's view: a click
 * becomes a call on the controller, and the overrides below hand it the form's values and show
 * what it reports. Tasks from the worker's thread come back as queued calls, so widgets are
 * touched on the window's thread. The controller is made after the controls it reports to and goes
 * before them.
 */
#include "measurement_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "eval/floor_calibration_store.h"
#include "eval/measurement_texts.h"
#include "link_test_keeper.h"
#include "run_archive_model.h"

namespace app {
namespace {

namespace texts = eval::link_texts;

// The texts are UTF-8. Read as Latin-1, a character such as "…" would show as three wrong ones, as
// it takes three bytes.
QString qt(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Made without a parent: the button gets one, and so an owner, once its layout belongs to a
// widget.
QPushButton* button(const char* text, const char* name) {
    auto* made = new QPushButton(qt(text));
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

// The range stays at Qt's default of 0 to 99 until a sweep parameter sets it.
QSpinBox* spinBox(const char* name) {
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Results beside the run archive, floors where kl550r-linktest keeps them.
eval::MeasurementPlaces userPlaces() {
    // An archive at a/runs puts the results in a/messungen, as parent_path drops the last
    // component.
    return {RunArchiveModel::userArchive().parent_path() / "messungen",
            eval::calibrationDirectory()};
}

}  // namespace

// linkTestForm and linkTestRunning are called without a check and must be set; measuringChanged
// may be empty. The click handlers look up controller_ when they run, so they can be connected
// before it exists: no click is handled until the constructor has returned to the event loop.
MeasurementPanel::MeasurementPanel(comm::SerialPort& port,
                                   std::function<eval::LinkTestForm()> linkTestForm,
                                   std::function<bool()> linkTestRunning,
                                   std::function<void(bool)> measuringChanged,
                                   std::function<void(bool)> runningChanged,
                                   std::function<void()> deviceLost, QWidget* parent)
    : QGroupBox(qt(texts::kMeasureGroup), parent),
      linkTestForm_(std::move(linkTestForm)),
      linkTestRunning_(std::move(linkTestRunning)),
      measuringChanged_(std::move(measuringChanged)) {
    setObjectName(QStringLiteral("measurement"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    profileButton_ = button(texts::kProfileButton, "profile");
    calibrateButton_ = button(texts::kCalibrateButton, "calibrate");
    stopButton_ = button(texts::kMeasureStop, "measureStop");
    // The same state that setMeasuring(false) leaves: start buttons on, stop button off.
    stopButton_->setEnabled(false);
    buttons->addWidget(profileButton_);
    buttons->addWidget(calibrateButton_);
    buttons->addWidget(stopButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(buildSweepForm());
    auto* results = new QHBoxLayout;
    table_ = new QTableWidget;
    table_->setObjectName(QStringLiteral("measurementTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    results->addWidget(table_, 3);
    plot_ = new QLabel;
    plot_->setObjectName(QStringLiteral("sweepPlot"));
    plot_->setAlignment(Qt::AlignCenter);
    results->addWidget(plot_, 2);
    // The stretch gives spare height to the results, so the buttons, sweep form and note stay
    // compact.
    layout->addLayout(results, 1);
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("measurementNote"));
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note_);

    // One start gives one timerFired; a further wait has to be asked for again through
    // startMeasurementTimer.
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { controller_->timerFired(); });
    connect(profileButton_, &QPushButton::clicked, this, [this] { controller_->profile(); });
    connect(calibrateButton_, &QPushButton::clicked, this, [this] { controller_->calibrate(); });
    connect(sweepButton_, &QPushButton::clicked, this, [this] { controller_->sweep(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { controller_->stop(); });
    // The worker's notes and its end come from its thread; they run here, on the window's.
    auto post = [this](std::function<void()> task) {
        // Queued even when called on the window's thread, so a task runs from the event loop and
        // not inside its caller. With the panel as context, Qt discards tasks still waiting when
        // the panel is destroyed.
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    };
    // MeasurementView is a private base, so the conversion has to be made here, inside a member;
    // make_unique could not do it.
    controller_ = std::make_unique<eval::MeasurementController>(
        port, static_cast<eval::MeasurementView&>(*this), std::move(post), userPlaces(),
        std::move(runningChanged), std::move(deviceLost));
    // Every profile and sweep goes into the run archive when it ends, as the link tests do.
    controller_->keepWith(
        [](const eval::EndedMeasurement& ended) { return keepMeasurement(ended); });
}

// The controller goes first: it stops its worker, which keeps what it measured.
MeasurementPanel::~MeasurementPanel() {
    // The controls are child widgets, deleted later by the QWidget base, so a view call made
    // during this shutdown still finds them.
    controller_.reset();
}

// Runs in the constructor before the controller exists, so nothing here may call it directly. The
// returned row has no parent until the caller's layout takes it.
QWidget* MeasurementPanel::buildSweepForm() {
    auto* row = new QWidget;
    auto* form = new QHBoxLayout(row);
    form->setContentsMargins(0, 0, 0, 0);
    // Entries follow the order of kSweepChoices, so the current index serves as the index into
    // that table, here and in sweepForm.
    parameter_ = new QComboBox;
    parameter_->setObjectName(QStringLiteral("sweepParameter"));
    for (const auto& choice : texts::kSweepChoices)
        parameter_->addItem(qt(choice.text));
    from_ = spinBox("sweepFrom");
    to_ = spinBox("sweepTo");
    step_ = spinBox("sweepStep");
    // Each setting its own range and a useful sweep to start from.
    auto chosen = [this](int index) {
        // Qt reports -1 when nothing is selected, which would become a huge array index; it is
        // taken as 0, the first choice.
        const auto& choice = texts::kSweepChoices[static_cast<std::size_t>(std::max(index, 0))];
        for (QSpinBox* box : {from_, to_}) {
            box->setRange(static_cast<int>(choice.low), static_cast<int>(choice.high));
            box->setSuffix(qt(choice.suffix));
        }
        // At least 1, since a step of 0 would not move a sweep on.
        step_->setRange(1, static_cast<int>(choice.high));
        step_->setSuffix(qt(choice.suffix));
        // Values come after the ranges because a spin box clamps them: with the range still 0 to
        // 99, a value of 300 would be stored as 99.
        from_->setValue(static_cast<int>(choice.from));
        to_->setValue(static_cast<int>(choice.to));
        step_->setValue(static_cast<int>(choice.step));
    };
    // Filling the combo box has already selected entry 0, before the signal was connected, so the
    // first settings are applied by hand.
    chosen(0);
    connect(parameter_, &QComboBox::currentIndexChanged, this, chosen);
    const std::pair<const char*, QWidget*> fields[] = {{texts::kSweepParameterLabel, parameter_},
                                                       {texts::kSweepFromLabel, from_},
                                                       {texts::kSweepToLabel, to_},
                                                       {texts::kSweepStepLabel, step_}};
    for (const auto& [text, field] : fields) {
        auto* label = new QLabel(qt(text));
        // The buddy lets a shortcut letter in the label move the focus to its field.
        label->setBuddy(field);
        form->addWidget(label);
        form->addWidget(field);
    }
    sweepButton_ = button(texts::kSweepButton, "sweep");
    form->addWidget(sweepButton_);
    form->addStretch(1);
    return row;
}

eval::LinkTestForm MeasurementPanel::linkTestForm() const {
    return linkTestForm_();
}

// The values go out as they stand in the boxes; from may be above to, as the two are not compared
// here.
eval::SweepForm MeasurementPanel::sweepForm() const {
    return {parameter_->currentIndex(), from_->value(), to_->value(), step_->value()};
}

bool MeasurementPanel::linkTestRunning() const {
    return linkTestRunning_();
}

// Start and stop buttons are enabled in opposition. The callback comes last, so its receiver finds
// the buttons already in their new state.
void MeasurementPanel::setMeasuring(bool measuring) {
    for (QPushButton* start : {profileButton_, calibrateButton_, sweepButton_})
        start->setEnabled(!measuring);
    stopButton_->setEnabled(measuring);
    if (measuringChanged_)
        measuringChanged_(measuring);
}

void MeasurementPanel::setMeasurementNote(const std::string& text) {
    note_->setText(QString::fromStdString(text));
}

// Rows may differ in length from the header: with 3 columns, a row of 5 texts is cut to 3, and a
// row of 2 leaves its last cell empty. The table owns the items given to it.
void MeasurementPanel::showTable(const std::vector<std::string>& columns,
                                 const std::vector<std::vector<std::string>>& rows) {
    // Removes old items and headers but keeps the dimensions, which are therefore set next.
    table_->clear();
    table_->setColumnCount(static_cast<int>(columns.size()));
    table_->setRowCount(static_cast<int>(rows.size()));
    QStringList header;
    for (const std::string& column : columns)
        header << QString::fromStdString(column);
    table_->setHorizontalHeaderLabels(header);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size() && c < columns.size(); ++c)
            table_->setItem(static_cast<int>(r), static_cast<int>(c),
                            new QTableWidgetItem(QString::fromStdString(rows[r][c])));
    table_->resizeColumnsToContents();
}

// An empty path removes the plot. A file that cannot be loaded gives a null pixmap, so the earlier
// plot does not stay in view either.
void MeasurementPanel::showPlot(const std::filesystem::path& png) {
    if (png.empty()) {
        plot_->clear();
        return;
    }
    // UTF-16 is QString's own encoding, so umlauts in the path survive whatever the narrow
    // character set is.
    plot_->setPixmap(QPixmap(QString::fromStdU16String(png.u16string())));
}

// QTimer takes an int: a negative interval becomes 0 and fires at the next pass of the event loop,
// a longer one than 2147483647 ms is held at that. Starting again while the timer runs replaces
// the wait.
void MeasurementPanel::startMeasurementTimer(eval::Milliseconds interval) {
    retryTimer_.start(static_cast<int>(
        std::clamp<long long>(interval.count(), 0, std::numeric_limits<int>::max())));
}

}  // namespace app
