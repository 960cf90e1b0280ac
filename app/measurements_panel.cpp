#include "measurements_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "eval/trace_names.h"

namespace app {

namespace {

// On two lines each, so that the table stays narrow beside the plot.
const char* const kSeriesNames[] = {
    "Key-up-Verzögerung\n(RTS ein → CTS ein)",
    "CTS-Haltezeit\nnach RTS aus",
    "Erstes Byte\nnach CTS",
    "Sendedauer\n(RTS ein → RTS aus)",
};
const char* const kColumnNames[] = {"letzte", "min", "Median", "95 %", "max", "Anzahl"};

QString german(double value, int decimals) {
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

MeasurementsPanel::MeasurementsPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Messwerte (ms)"), parent),
      series_(new QTableWidget(4, 6, this)),
      counters_(new QLabel(this)),
      reset_(new QPushButton(QStringLiteral("&Zurücksetzen"), this)) {
    setObjectName(QStringLiteral("Messwerte"));
    series_->setObjectName(QStringLiteral("Messreihen"));
    counters_->setObjectName(QStringLiteral("Zaehler"));
    reset_->setObjectName(QStringLiteral("Zuruecksetzen"));
    series_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 4; ++row)
        series_->setVerticalHeaderItem(row,
                                       new QTableWidgetItem(QString::fromUtf8(kSeriesNames[row])));
    for (int column = 0; column < 6; ++column)
        series_->setHorizontalHeaderItem(
            column, new QTableWidgetItem(QString::fromUtf8(kColumnNames[column])));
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
    showMeasurements({});
}

QString MeasurementsPanel::millis(std::optional<double> value) {
    return value ? german(*value, 1) : QStringLiteral("–");
}

void MeasurementsPanel::showSeries(int row, const std::optional<eval::Summary>& summary) {
    const QString cells[] = {
        millis(summary ? std::optional(summary->last) : std::nullopt),
        millis(summary ? std::optional(summary->min) : std::nullopt),
        millis(summary ? std::optional(summary->median) : std::nullopt),
        millis(summary ? std::optional(summary->p95) : std::nullopt),
        millis(summary ? std::optional(summary->max) : std::nullopt),
        QString::number(summary ? summary->count : 0),
    };
    for (int column = 0; column < 6; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        series_->setItem(row, column, item);
    }
}

QString MeasurementsPanel::countersText(const eval::Measurements& m) {
    QString text =
        QStringLiteral("Bytes gesendet: %1 (%2 Byte/s)\nBytes empfangen: %3 (%4 Byte/s)\n")
            .arg(m.bytesSent)
            .arg(german(m.sentPerSecond(), 1))
            .arg(m.bytesReceived)
            .arg(german(m.receivedPerSecond(), 1));
    for (int kind = 0; kind < comm::kLineErrorKinds; ++kind)
        text += QStringLiteral("%1: %2\n")
                    .arg(QString::fromUtf8(eval::lineErrorName(comm::LineErrorKind(kind))))
                    .arg(m.lineErrors[std::size_t(kind)]);
    text += QStringLiteral("Nicht gesendet (CTS aus): %1\nRTS ohne CTS: %2\nCTS ohne RTS: %3")
                .arg(m.notSent)
                .arg(m.rtsWithoutCts)
                .arg(m.ctsWithoutRts);
    return text;
}

void MeasurementsPanel::showMeasurements(const eval::Measurements& m) {
    showSeries(0, m.keyUp);
    showSeries(1, m.ctsHold);
    showSeries(2, m.firstByteAfterCts);
    showSeries(3, m.onAir);
    counters_->setText(countersText(m));
}

}  // namespace app
