/*
 * Builds the range-test form, the status labels, the PER plot and the export buttons, and connects
 * them to an eval::RangeTestPanel that holds the test's logic. The panel reads the form through
 * rangeForm() and answers through the other view methods, while exports go the opposite way, from
 * button to panel. The panel opens its position source through a callback that adds sourceThread_.
 * It is built after the widgets and destroyed before them, because its calls land in them.
 */
#include "range_test_box.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "position_source.h"

namespace app {
namespace {

QString qt(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::filesystem::path pathOf(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace

std::optional<archive::RangeRecord> rangeRecord(const eval::RangeTestPanel& panel) {
    if (!panel.tracking())
        return std::nullopt;
    archive::RangeRecord range;
    range.base = panel.base();
    range.bandMetres = panel.bandMetres();
    range.tags = panel.tags();
    range.bands = panel.bands();
    return range;
}

// PER (0 to 100 %) against distance: one point per band at its middle, joined; nothing before
// a test with a position source has ended.
class DistancePlot : public QWidget {
  public:
    DistancePlot() { setMinimumHeight(110); }
    void show(std::vector<eval::DistanceBand> bands) {
        bands_ = std::move(bands);
        update();
    }
    std::size_t points() const { return bands_.size(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Leaves 36 pixels on the left for the percent labels and 18 below for the distance, which
        // are drawn outside this area.
        const QRectF area = QRectF(rect()).adjusted(36, 8, -8, -18);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(area);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(0, area.top() - 6, 34, 14), Qt::AlignRight, qt("100 %"));
        painter.drawText(QRectF(0, area.bottom() - 8, 34, 14), Qt::AlignRight, qt("0 %"));
        // The upper end of the farthest band is the full width. Without bands, or with none beyond
        // 0 m, only the frame and the percent labels remain, and the division by far is not
        // reached.
        double far = 0;
        for (const eval::DistanceBand& band : bands_)
            far = std::max(far, band.toMetres);
        if (far <= 0)
            return;
        painter.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 14), Qt::AlignRight,
                         QString::number(far, 'f', 0) + qt(" m"));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(200, 40, 40), 2));
        std::optional<QPointF> last;
        for (const eval::DistanceBand& band : bands_) {
            if (!band.perPercent) {
                last.reset();  // a band without a rate leaves a gap
                continue;
            }
            // The middle of the band gives x, PER gives y upwards from the bottom. With far at
            // 300, a band from 100 to 200 m lies at 150 / 300, half the width; 25 % lies a quarter
            // of the height up.
            const QPointF point(
                area.left() + area.width() * (band.fromMetres + band.toMetres) / 2 / far,
                area.bottom() - area.height() * std::clamp(*band.perPercent, 0.0, 100.0) / 100);
            if (last)
                painter.drawLine(*last, point);
            painter.drawEllipse(point, 2.5, 2.5);
            last = point;
        }
    }

  private:
    std::vector<eval::DistanceBand> bands_;
};

RangeTestBox::RangeTestBox(QWidget* parent) : QGroupBox(qt("Reichweitentest"), parent) {
    // The timer fires once per start, so the panel has to ask for each further tick. The lambda
    // looks up panel_ when it runs, which is why it can be connected before the panel exists.
    ageTimer_.setSingleShot(true);
    connect(&ageTimer_, &QTimer::timeout, this, [this] { panel_->ageTimerFired(); });
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    source_ = new QComboBox;
    // The order is a contract: sourceChanged() and rangeForm() work with the index, 0 for none, 1
    // for the serial receiver, 2 for gpsd.
    source_->addItems({qt("keine"), qt("GPS-Empfänger (NMEA, serieller Port)"), qt("gpsd")});
    source_->setObjectName(QStringLiteral("positionSource"));
    form->addRow(qt("Positionsquelle:"), source_);
    nmeaPort_ = new QLineEdit;
    nmeaPort_->setPlaceholderText(qt("/dev/ttyUSB1 oder /dev/ttyUSB1@9600"));
    form->addRow(qt("GPS-Port:"), nmeaPort_);
    gpsdAddress_ = new QLineEdit;
    gpsdAddress_->setPlaceholderText(qt("localhost:2947"));
    gpsdAddress_->setObjectName(QStringLiteral("gpsdAddress"));
    form->addRow(qt("gpsd:"), gpsdAddress_);
    base_ = new QLineEdit;
    base_->setPlaceholderText(qt("Breite,Länge – leer: der erste Fix"));
    form->addRow(qt("Basispunkt:"), base_);
    band_ = new QLineEdit;
    band_->setPlaceholderText(qt("100"));
    form->addRow(qt("Bandbreite (m):"), band_);
    layout->addLayout(form);
    age_ = new QLabel(qt("Noch kein Rahmen"));
    age_->setObjectName(QStringLiteral("lastFrameAge"));
    position_ = new QLabel;
    position_->setObjectName(QStringLiteral("positionNote"));
    position_->setWordWrap(true);
    layout->addWidget(age_);
    layout->addWidget(position_);
    plot_ = new DistancePlot;
    layout->addWidget(plot_, 1);
    auto* buttons = new QHBoxLayout;
    gpxButton_ = new QPushButton(qt("GPX exportieren …"));
    geoJsonButton_ = new QPushButton(qt("GeoJSON exportieren …"));
    gpxButton_->setEnabled(false);
    geoJsonButton_->setEnabled(false);
    connect(gpxButton_, &QPushButton::clicked, this, [this] { chooseFile(true); });
    connect(geoJsonButton_, &QPushButton::clicked, this, [this] { chooseFile(false); });
    buttons->addWidget(gpxButton_);
    buttons->addWidget(geoJsonButton_);
    layout->addLayout(buttons);
    exportNote_ = new QLabel;
    layout->addWidget(exportNote_);
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { sourceChanged(); });
    // Filling the box selected its first entry before the signal was connected, so this call is
    // what greys out the two source fields at the start.
    sourceChanged();

    // The view is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it.
    panel_ = std::make_unique<eval::RangeTestPanel>(
        static_cast<eval::RangeTestView&>(*this), eval::LinkClock::now,
        [this](const eval::PositionSourceChoice& choice, eval::RangeTestPanel::FixHandler onFix,
               eval::RangeTestPanel::GoneHandler onGone) -> std::shared_ptr<void> {
            return linktest::openPositionSource(choice, sourceThread_, std::move(onFix),
                                                std::move(onGone));
        });
}

RangeTestBox::~RangeTestBox() {
    // The child widgets go only later, in the QWidget destructor, so a call from the panel on its
    // way out still finds its labels.
    panel_.reset();
}

void RangeTestBox::sourceChanged() {
    const int source = source_->currentIndex();
    nmeaPort_->setEnabled(source == 1);
    gpsdAddress_->setEnabled(source == 2);
}

// Hands over trimmed raw text; a field left blank arrives as an empty string, since a placeholder
// is not part of text().
eval::RangeForm RangeTestBox::rangeForm() const {
    eval::RangeForm form;
    // An empty selection has index -1 and becomes 0. The cast needs the enumerators in the order
    // of the combo box entries.
    form.source = static_cast<eval::RangeForm::Source>(std::clamp(source_->currentIndex(), 0, 2));
    form.nmeaPort = nmeaPort_->text().trimmed().toStdString();
    form.gpsdAddress = gpsdAddress_->text().trimmed().toStdString();
    form.base = base_->text().trimmed().toStdString();
    form.bandMetres = band_->text().trimmed().toStdString();
    return form;
}

void RangeTestBox::setLastFrameAge(const std::string& text) {
    age_->setText(QString::fromStdString(text));
}

void RangeTestBox::setPositionNote(const std::string& text) {
    position_->setText(QString::fromStdString(text));
}

void RangeTestBox::showDistancePlot(const std::vector<eval::DistanceBand>& bands) {
    plot_->show(bands);
    // Export follows tracking(), not the bands, so it can be open even when the plot is empty.
    gpxButton_->setEnabled(panel_->tracking());
    geoJsonButton_->setEnabled(panel_->tracking());
}

void RangeTestBox::startAgeTimer(eval::Milliseconds interval) {
    ageTimer_.start(interval);
}

void RangeTestBox::stopAgeTimer() {
    ageTimer_.stop();
}

QString RangeTestBox::ageText() const {
    return age_->text();
}

bool RangeTestBox::exportGpx(const QString& path) {
    const bool written = panel_->exportGpx(pathOf(path));
    exportNote_->setText(written ? qt("Gespeichert: ") + path : qt("Nicht gespeichert: ") + path);
    return written;
}

bool RangeTestBox::exportGeoJson(const QString& path) {
    const bool written = panel_->exportGeoJson(pathOf(path));
    exportNote_->setText(written ? qt("Gespeichert: ") + path : qt("Nicht gespeichert: ") + path);
    return written;
}

void RangeTestBox::chooseFile(bool gpx) {
    const QString path = QFileDialog::getSaveFileName(
        this, gpx ? qt("Track als GPX speichern") : qt("Track als GeoJSON speichern"),
        gpx ? qt("track.gpx") : qt("track.geojson"),
        gpx ? qt("GPX (*.gpx)") : qt("GeoJSON (*.geojson *.json)"));
    if (path.isEmpty())
        return;
    // The result can be dropped: both exports put success or failure into exportNote_.
    gpx ? exportGpx(path) : exportGeoJson(path);
}

}  // namespace app
