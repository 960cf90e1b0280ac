// Qt's own texts in the German tool: with the translation the program installs at start-up,
// the standard buttons of a message box and Qt's own file dialog speak German, whatever the
// system's locale is.
#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "gui_test_support.h"
#include "qt_translations.h"

namespace guitest {
namespace {

TEST(GermanQtTexts, MessageBoxButtonsAndTheFileDialogSpeakGerman) {
    QApplication& application = guitest::application();
    const QString file =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFile::exists(file))
        GTEST_SKIP() << file.toStdString()
                     << " is missing: Qt's German texts are not installed (Debian: "
                        "qt6-translations-l10n)";
    const QLocale systemLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTranslator* translator = app::installGermanQtTexts(application);
    ASSERT_NE(translator, nullptr);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), QStringLiteral("Speichern?"),
                    QMessageBox::Save | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Save)->text().toStdString(), "Speichern");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "Abbrechen");

    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const std::pair<QFileDialog::DialogLabel, const char*> labels[] = {
        {QFileDialog::LookIn, "Suchen in:"},
        {QFileDialog::FileName, "Datei&name:"},
        {QFileDialog::Reject, "Abbrechen"},
    };
    for (auto [label, text] : labels)
        EXPECT_EQ(dialog.labelText(label).toStdString(), text);

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(systemLocale);
}

}  // namespace
}  // namespace guitest
