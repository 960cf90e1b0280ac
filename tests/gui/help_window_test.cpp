// The help window and the two home-page links.
#include <QAction>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

#include "help_window.h"
#include "main_window_fixture.h"

namespace guitest {
namespace {

// Counts the visible help windows among the application's top-level widgets, so a second one made
// by a repeated trigger would show up as 2. The tests reach the help through the main window: they
// trigger its menu action, double-click the links in both windows and read the help text. Link
// targets are checked in the fixture's log.
int visibleHelpWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<app::HelpWindow*>(widget) != nullptr && widget->isVisible();
    return count;
}

TEST_F(MainWindowTest, HelpShowsOneWindowThatOkHides) {
    EXPECT_EQ(visibleHelpWindows(), 0) << "made at start, hidden";
    QAction* help = control<QAction>("MHelp");
    help->trigger();
    help->trigger();
    EXPECT_EQ(visibleHelpWindows(), 1);
    EXPECT_TRUE(window->isVisible()) << "the help does not block or replace the main window";

    // Closing must leave the help usable, which the later trigger proves by bringing the count
    // from 0 back to 1.
    QTest::mouseClick(find<QPushButton>(window->helpWindow(), "closebutton"), Qt::LeftButton);
    EXPECT_EQ(visibleHelpWindows(), 0);
    help->trigger();
    EXPECT_EQ(visibleHelpWindows(), 1);
}

TEST_F(MainWindowTest, EveryHomePageLinkOpensTheSameAddress) {
    const QObject& helpWindow = window->helpWindow();
    QWidget* links[] = {find<QFrame>(helpWindow, "homepage"), find<QLabel>(helpWindow, "Label6"),
                        find<QLabel>(helpWindow, "url"), control<QLabel>("webadresse")};
    for (QWidget* link : links)
        QTest::mouseDClick(link, Qt::LeftButton);
    const QUrl expected(QStringLiteral("http://" KL550R_HOMEPAGE_HOST));
    // One double click has to give one entry: four links make four URLs, in whichever window the
    // link stands.
    EXPECT_EQ(log.openedUrls, QList<QUrl>(4, expected));
    EXPECT_TRUE(expected.isValid());
}

TEST_F(MainWindowTest, HelpTextHasItsSeventyFourLines) {
    const auto* text = find<QPlainTextEdit>(window->helpWindow(), "Memo1");
    const QStringList lines = text->toPlainText().split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 74);
    EXPECT_EQ(lines.first(), "Kurzhilfe:");
    for (const char* quoted :
         {"Baudrate: 9600 Baud", "CTS: Sendeerlaubnis vom Modem  (SUB-D9-Pin8)",
          "     ist diese Leitung vom Modem auf H gesetzt, darf und kann der "
          "PC nichts senden!  ",
          "entspricht -12V"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(quoted))) << quoted;
    // With 74 lines, mid(72) yields indexes 72 and 73, two lines holding a single space.
    EXPECT_EQ(lines.mid(72), QStringList({" ", " "}));
    EXPECT_TRUE(text->isReadOnly());
}

}  // namespace
}  // namespace guitest
