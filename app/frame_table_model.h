// The link test's per-frame table for a view: sequence, status, time, key-up, round trip and
// byte errors of every frame the engine recorded.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "eval/link_test_engine.h"

namespace app {

class FrameTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    /// Shows `frames` (which must outlive the model or the next call); null shows nothing.
    void show(const std::vector<eval::FrameRecord>* frames);
    /// The frames changed (rows were added or statuses moved on).
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const std::vector<eval::FrameRecord>* frames_ = nullptr;
};

}  // namespace app
