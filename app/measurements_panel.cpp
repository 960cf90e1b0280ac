/*
 * Shows a fixed grid of 4 series by 6 columns, with the counters and a reset button below it, and
 * fills them from finished texts. The constructor sets the headers and then goes through
 * showMeasurements, the same way later updates take. The reset button changes nothing here: it is
 * passed on as resetRequested, and the display keeps its figures until showMeasurements is called
 * again.
 */
#include "measurements_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

namespace {

namespace texts = timeline_texts;

}  // namespace

MeasurementsPanel::MeasurementsPanel(QWidget* parent)
    : QGroupBox(QString::fromUtf8(texts::kMeasurementsGroup), parent),
      series_(new QTableWidget(4, 6, this)),
      counters_(new QLabel(this)),
      reset_(new QPushButton(QString::fromUtf8(texts::kReset), this)) {
    setObjectName(QStringLiteral("Messwerte"));
    series_->setObjectName(QStringLiteral("Messreihen"));
    counters_->setObjectName(QStringLiteral("Zaehler"));
    reset_->setObjectName(QStringLiteral("Zuruecksetzen"));
    series_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The header texts are taken by index, so kSeriesNames must have the same order as the rows of
    // MeasurementTexts::cells.
    for (int row = 0; row < 4; ++row)
        series_->setVerticalHeaderItem(
            row, new QTableWidgetItem(QString::fromUtf8(texts::kSeriesNames[std::size_t(row)])));
    for (int column = 0; column < 6; ++column)
        series_->setHorizontalHeaderItem(
            column,
            new QTableWidgetItem(QString::fromUtf8(texts::kColumnNames[std::size_t(column)])));
    series_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    series_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The table asks for its full size, headers included, and the panel for the table's:
    // the panel is as wide as that, never narrower, and the window's plot takes the rest.
    series_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    counters_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(series_);
    layout->addWidget(counters_);
    layout->addWidget(reset_, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(reset_, &QPushButton::clicked, this, &MeasurementsPanel::resetRequested);
    // Fills the 24 cells from default figures, so that the table has its items before the first
    // real update.
    showMeasurements(texts::measurementTexts({}));
}

// Replaces the 24 items; setItem deletes the one it displaces. The sizes 4 and 6 must match those
// given to the table in the constructor.
void MeasurementsPanel::showMeasurements(const texts::MeasurementTexts& measurements) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            auto* item = new QTableWidgetItem(
                QString::fromStdString(measurements.cells[std::size_t(row)][std::size_t(column)]));
            // Alignment belongs to the item, so it has to be set again with each new one.
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            series_->setItem(row, column, item);
        }
    }
    counters_->setText(QString::fromStdString(measurements.counters));
}

}  // namespace app
