#include "frame_table_model.h"

namespace app {
namespace {

QString statusText(eval::FrameRecord::Status status) {
    using Status = eval::FrameRecord::Status;
    switch (status) {
        case Status::Sent:
            return QStringLiteral("gesendet");
        case Status::CtsMissing:
            return QStringLiteral("kein CTS");
        case Status::Good:
            return QStringLiteral("gut");
        case Status::Corrupted:
            return QStringLiteral("fehlerhaft");
        case Status::EchoMissing:
            return QStringLiteral("kein Echo");
        case Status::Late:
            return QStringLiteral("Echo verspätet");
    }
    return {};
}

QVariant milliseconds(const std::optional<double>& value) {
    return value ? QVariant(QString::number(*value, 'f', 1)) : QVariant();
}

}  // namespace

void FrameTableModel::show(const std::vector<eval::FrameRecord>* frames) {
    beginResetModel();
    frames_ = frames;
    endResetModel();
}

void FrameTableModel::refresh() {
    beginResetModel();
    endResetModel();
}

int FrameTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || frames_ == nullptr ? 0 : static_cast<int>(frames_->size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 6;
}

QVariant FrameTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || frames_ == nullptr || index.row() >= rowCount())
        return {};
    const eval::FrameRecord& frame = (*frames_)[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return QVariant::fromValue(frame.sequence);
        case 1:
            return statusText(frame.status);
        case 2:
            return QString::number(frame.atMs / 1000.0, 'f', 3);
        case 3:
            return milliseconds(frame.keyUpMs);
        case 4:
            return milliseconds(frame.roundTripMs);
        default:
            return QVariant::fromValue(frame.byteErrors);
    }
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const kTitles[] = {"Nr.",          "Status",          "Zeit (s)",
                                          "Tastung (ms)", "Umlaufzeit (ms)", "Bytefehler"};
    return QString::fromUtf8(kTitles[section]);
}

}  // namespace app
