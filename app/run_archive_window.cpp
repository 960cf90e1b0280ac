/*
 * Shows the archive's runs in a table and carries out on the model what the buttons ask for. The
 * actions take their runs from selectedRuns(), pass them to model_ and report through showRows(),
 * which fills the table again and puts the message into the note line. An empty error string means
 * success throughout. Rows come and go with the filter, so the ids stored in the cells, not the
 * row numbers, tie a selection to its runs.
 */
#include "run_archive_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace app {
namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

namespace texts = run_archive_texts;

QPushButton* button(const char* name, const char* label, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(label), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// Fills in only the column titles; the rows come with reload() or a change of the filter.
RunArchiveWindow::RunArchiveWindow(std::filesystem::path archiveFile, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(archiveFile)) {
    setObjectName(QStringLiteral("runArchiveWindow"));
    setWindowTitle(text(texts::kWindowTitle));
    resize(860, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(text(texts::kFilterLabel), this));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(text(texts::kFilterHint));
    top->addWidget(filter_, 1);
    layout->addLayout(top);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("runs"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    QStringList titles;
    for (const std::string& title : RunArchiveModel::columnTitles())
        titles << text(title);
    table_->setColumnCount(static_cast<int>(titles.size()));
    table_->setHorizontalHeaderLabels(titles);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    QPushButton* open = button("openButton", texts::kOpen, this);
    QPushButton* note = button("noteButton", texts::kEditNote, this);
    QPushButton* remove = button("deleteButton", texts::kDelete, this);
    QPushButton* exportRuns = button("exportButton", texts::kExport, this);
    for (QPushButton* b : {open, note, remove, exportRuns})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    layout->addWidget(note_);
    // Each change of the text filters anew, and an error from the model takes the place of the run
    // count.
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& filter) { showRows(model_.setFilter(filter.toStdString())); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { openSelected(); });
    connect(open, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(note, &QPushButton::clicked, this, [this] { editNote(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(exportRuns, &QPushButton::clicked, this, [this] { exportSelected(); });
}

void RunArchiveWindow::reload() {
    showRows(model_.refresh());
}

// Fills the table from the model and shows `error`, or how many runs the list has.
void RunArchiveWindow::showRows(const std::string& error) {
    const auto& rows = model_.rows();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const RunArchiveModel::Row& row = rows[static_cast<std::size_t>(r)];
        // The seven cells must keep the order and number of columnTitles(), which set up the
        // headers.
        const std::string cells[] = {
            std::to_string(row.id), row.date, row.port, row.role, row.frames, row.per, row.note};
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(text(cells[c]));
            // Every cell carries its run's id, so any selected cell leads back to the run,
            // wherever filtering has moved its row.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(row.id));
            table_->setItem(r, c, item);
        }
    }
    note_->setText(text(!error.empty() ? error : model_.listNote()));
}

std::vector<std::int64_t> RunArchiveWindow::selectedRuns() const {
    // A selected row yields one item for each of its seven cells; the set folds them into one id.
    // Selecting the rows of runs 9 and 4 gives 14 items and the result 4, 9.
    std::set<std::int64_t> ids;
    for (const QTableWidgetItem* item : table_->selectedItems())
        ids.insert(item->data(Qt::UserRole).toLongLong());
    // Oldest first: a comparison measures the later runs against the earlier.
    return {ids.begin(), ids.end()};
}

void RunArchiveWindow::openSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    // The browser needs a file to open, so the report is written to the temporary directory, under
    // a name derived from the ids.
    const QString file = QDir::temp().filePath(text(RunArchiveModel::viewedReportName(ids)));
    const std::string error = model_.write(ids, RunArchiveModel::Format::Html, file.toStdString());
    if (!error.empty())
        return showRows(error);
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void RunArchiveWindow::editNote() {
    const auto ids = selectedRuns();
    // A note belongs to one run, so none and several are both refused.
    if (ids.size() != 1)
        return showRows(texts::kChooseOne);
    // Tells Cancel from a confirmed empty text: the first changes nothing, the second goes to
    // setNote() as an empty note.
    bool ok = false;
    const QString note = QInputDialog::getText(
        this, text(texts::kNoteTitle), text(RunArchiveModel::notePrompt(ids.front())),
        QLineEdit::Normal, text(model_.noteOf(ids.front())), &ok);
    if (ok)
        showRows(model_.setNote(ids.front(), note.toStdString()));
}

void RunArchiveWindow::deleteSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    // No is the default button, so a stray Enter deletes nothing.
    const auto answer = QMessageBox::question(this, text(texts::kDeleteTitle),
                                              text(RunArchiveModel::deleteQuestion(ids)),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        showRows(model_.remove(ids));
}

void RunArchiveWindow::exportSelected() {
    const auto ids = selectedRuns();
    if (ids.empty())
        return showRows(texts::kNothingChosen);
    // The formats on offer depend on how many runs are chosen. The filters keep their order, so an
    // index into filters is also one into choices.
    const auto choices = RunArchiveModel::exportChoices(ids.size());
    QStringList filters;
    for (const auto& choice : choices)
        filters << text(choice.first.description);
    // Preset so that the dialog starts with the first format, and overwritten with the filter the
    // user picks.
    QString chosen = filters.front();
    const QString file = QFileDialog::getSaveFileName(this, text(texts::kExportTitle), QString(),
                                                      filters.join(QStringLiteral(";;")), &chosen);
    if (file.isEmpty())
        return;
    // A filter that is not in the list has index -1, which becomes 0 and so the first format. The
    // format follows the chosen filter, not the file's extension.
    const auto format =
        choices[static_cast<std::size_t>(std::max<qsizetype>(0, filters.indexOf(chosen)))].second;
    const std::string error = model_.write(ids, format, file.toStdString());
    showRows(error.empty() ? RunArchiveModel::exportedNote(file.toStdString()) : error);
}

}  // namespace app
