/*
 * Presents a borrowed vector of frame records as a flat Qt table, reading each cell on demand
 * instead of keeping a copy. Both show() and refresh() reset the whole model, so views ask for the
 * row count and the cells again.
 */
#include "frame_table_model.h"

#include "eval/link_test_texts.h"

namespace app {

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
    // A valid parent means a view asks for the children of a cell, and a flat table has none.
    return parent.isValid() || frames_ == nullptr ? 0 : static_cast<int>(frames_->size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(eval::link_texts::kFrameColumnCount);
}

QVariant FrameTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || frames_ == nullptr || index.row() >= rowCount())
        return {};
    const eval::FrameRecord& frame = (*frames_)[static_cast<std::size_t>(index.row())];
    const std::string text =
        eval::link_texts::frameCell(frame, static_cast<std::size_t>(index.column()));
    // An empty text becomes a null QVariant, so the cell counts as having no data.
    return text.empty() ? QVariant() : QVariant(QString::fromStdString(text));
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return QString::fromUtf8(eval::link_texts::kFrameColumns[static_cast<std::size_t>(section)]);
}

}  // namespace app
