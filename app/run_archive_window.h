// The "Messreihen" window: the runs of the user's archive as a list with a filter; open one (its
// report, in the system's browser) or several (a comparison), edit a note, delete after a
// question, export as CSV, JSON or an HTML report. Its logic is RunArchiveModel's; this face
// only shows and asks. It reads the archive when shown and when asked, never on its own.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "run_archive_model.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace app {

class RunArchiveWindow : public QWidget {
    Q_OBJECT

  public:
    explicit RunArchiveWindow(std::filesystem::path archiveFile, QWidget* parent = nullptr);
    /// Reads the list again.
    void reload();
    const RunArchiveModel& model() const { return model_; }

  private:
    std::vector<std::int64_t> selectedRuns() const;
    void showRows(const std::string& error);
    void openSelected();
    void editNote();
    void deleteSelected();
    void exportSelected();

    RunArchiveModel model_;
    QLineEdit* filter_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace app
