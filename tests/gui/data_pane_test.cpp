// The data panes as the user meets them: a bounded history that keeps up with any line, the
// receive pane's own keys, and the window's parts that must stay readable.
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QTextBlock>
#include <fstream>
#include <string>

#include "main_window_fixture.h"

namespace guitest {
namespace {

// Sanitizer runtimes keep freed memory aside for a while and run many times slower: there the
// history test moves less text and checks the bounds but not the process's memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Even a quarter of the bursts overfills the history: 250 / 4 gives 62 bursts of 4,000 characters,
// 248,000 against a limit of 200,000.
constexpr int kScale = kSanitized ? 4 : 1;

// Reads the process's resident memory word by word from Linux's status file. Where that file does
// not exist the loop never runs and the result is 0, so two readings differ by 0 and the memory
// check has nothing to compare.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        // Drops the rest of a line whose first word is not the wanted key, so the next word read
        // is a key again.
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// The rows a pane shows, one per block, as the model holds them.
QString shownRows(const app::PaneText& text) {
    QStringList rows;
    for (const std::u16string& stored : text.lines()) {
        const QString line = QString::fromStdU16String(stored);
        // A long line is cut into rows of rowLength stored characters: 1,200 characters at 500
        // make rows of 500, 500 and 200. The `at == 0` part lets an empty line through once, so it
        // still gets its row.
        for (qsizetype at = 0; at < line.size() || at == 0; at += text.limits().rowLength) {
            rows.append(QString::fromStdU16String(
                app::visibleText(line.mid(at, text.limits().rowLength).toStdU16String())));
        }
    }
    return rows.join(QChar(u'\n'));
}

// The cases reach different limits. Lines begun by CR hold 80 characters, so 2,000 of them stay
// below the character limit and the line limit takes effect. LF does not begin a line in the
// model, so the other two cases grow one long line that only the character limit can cut.
TEST(DataPane, StaysWithinItsHistoryWhateverTheLinesAre) {
    application();
    const app::PaneLimits limits{.maxLines = 2'000, .maxCharacters = 200'000, .rowLength = 500};
    struct Case {
        const char* what;
        QString block;
    };
    const Case cases[] = {
        {"lines ended by CR", QString("x").repeated(78) + "\r\n"},
        {"lines ended by LF only", QString("y").repeated(79) + "\n"},
        {"no line ends at all", QString("z").repeated(80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::DataPane pane(nullptr, limits);
        pane.show();
        const QString burst = c.block.repeated(50);  // 4,000 characters, a large receive batch
        // Events are processed after each burst so that the pane redraws along the way, as it
        // would in use. The final showPending() brings out what still waits for a batch; without
        // it the comparison with the model could fail.
        const auto feed = [&](int bursts) {
            for (int i = 0; i < bursts; ++i) {
                pane.addCharacters(burst);
                QCoreApplication::processEvents();
            }
            pane.showPending();
        };
        feed(250 / kScale);  // 5 times the history: full from here on
        // The baseline is taken only once the history is full, so its first filling does not count
        // as growth.
        const long full = residentKiB();
        feed(1'250 / kScale);  // another 5 M characters: 20 MB as an unbounded pane holds them
        if (!kSanitized) {
            // The margin is 8 MiB, well below what the second feed would add if old text were
            // kept.
            EXPECT_LT(residentKiB() - full, 8 * 1024)
                << "memory grows although the history is full";
        }
        EXPECT_LE(pane.text().characterCount(), limits.maxCharacters);
        EXPECT_LE(pane.text().lineCount(), limits.maxLines);
        EXPECT_EQ(pane.toPlainText(), shownRows(pane.text())) << "the pane shows the model";
    }
}

TEST(DataPane, KeepsTheLastHundredThousandLines) {
    application();
    app::DataPane pane;
    for (int i = 0; i < 120'000; i += 1'000) {
        QString burst;
        // CR begins a line and stays in it as its first character, hence it comes before each
        // number and shows up again in the expected lines.
        for (int line = i; line < i + 1'000; ++line)
            burst += QStringLiteral("\r%1").arg(line);
        pane.addCharacters(burst);
    }
    pane.showPending();
    const std::vector<std::u16string> lines = pane.text().lines();
    // Of the numbers 0 to 119,999 the last 100,000 remain, so the oldest line left is 20000. These
    // lines are short enough for one row each, which is why the document has just as many blocks.
    ASSERT_EQ(lines.size(), 100'000u);
    EXPECT_EQ(lines.front(), u"\r20000");
    EXPECT_EQ(lines.back(), u"\r119999");
    EXPECT_EQ(pane.document()->blockCount(), 100'000);
    EXPECT_EQ(pane.document()->firstBlock().text(), QString::fromUtf8("↵20000"));
}

// The first character after a pause is drawn in the next pass of the event loop; the one that
// follows closely is held for the batch.
TEST(DataPane, ShowsTextAtOnceAfterAQuietSpellAndInBatchesWhileItKeepsComing) {
    application();
    app::DataPane pane;
    pane.show();
    pane.addCharacter(u'a');
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.toPlainText(), "a") << "a typed character waits for no batch";

    QElapsedTimer sinceShown;
    sinceShown.start();
    pane.addCharacter(u'b');
    QCoreApplication::processEvents();
    // On a slow machine the batch may already be due here, so its absence is checked only within
    // the first half of the interval. That the text arrives in the end is checked in any case.
    if (sinceShown.elapsed() < app::DataPane::kRedrawIntervalMs / 2) {
        EXPECT_EQ(pane.toPlainText(), "a") << "text right after a redraw waits for the batch";
    }
    EXPECT_TRUE(waitUntil([&] { return pane.toPlainText() == "ab"; }));
}

TEST_F(MainWindowTest, ReceivePaneCopiesAndSelectsAllLikeAnyReadOnlyPane) {
    connectPort();
    fake->receive("copy me\rplease");
    app::DataPane* receive = pane("MRx");
    ASSERT_TRUE(
        waitUntil([&] { return receive->toPlainText() == QString::fromUtf8("copy me\n↵please"); }));
    receive->setFocus();
    // Emptied first, so text left from elsewhere cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(receive, Qt::Key_A, Qt::ControlModifier);
    // Qt separates blocks in a cursor's selected text with U+2029, while the clipboard gets an
    // ordinary line feed, so the two expected strings differ.
    EXPECT_EQ(receive->textCursor().selectedText(), QString::fromUtf8("copy me\u2029↵please"));
    QTest::keyClick(receive, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("copy me\n↵please"));
    EXPECT_TRUE(fake->written().empty()) << "keys in the receive pane send nothing";
    EXPECT_EQ(window->pendingTransmit().size(), 0u);

    // Text is appended while the selection stands: the insertion must neither move nor extend the
    // user's cursor.
    fake->receive(" more");
    ASSERT_TRUE(waitUntil([&] { return receive->toPlainText().endsWith(" more"); }));
    EXPECT_EQ(receive->textCursor().selectedText(), QString::fromUtf8("copy me\u2029↵please"))
        << "new text leaves the user's selection alone";
}

TEST_F(MainWindowTest, ReceivedBytesUnassignedInWindows1252ShowAsPictures) {
    connectPort();
    // These are the five byte values to which Windows-1252 assigns no character. The brackets
    // around them show that none is dropped or merged.
    fake->receive(std::vector<std::uint8_t>{'<', 0x81, 0x8D, 0x8F, 0x90, 0x9D, '>'});
    EXPECT_TRUE(waitUntil([&] {
        return pane("MRx")->toPlainText() == QString::fromUtf8("<␦␦␦␦␦>");
    })) << pane("MRx")->toPlainText().toStdString();
}

TEST_F(MainWindowTest, FileMenuShowsItsSeparatorBeforeQuit) {
    auto* file = control<QMenu>("Mdatei");
    auto* separator = control<QAction>("N2");
    ASSERT_EQ(file->actions().front(), separator);
    file->popup(window->geometry().center());
    // The menu must be on screen before its geometry is read, because a popup is laid out when it
    // is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_GT(file->actionGeometry(separator).height(), 0);
    file->close();
}

// Enabling the group enables its children too, so each widget is drawn once in either state and
// the two images must agree pixel for pixel.
TEST_F(MainWindowTest, StatusDisplaysStayReadableThoughOutOfReach) {
    struct Case {
        const char* group;
        const char* widget;
    };
    const Case cases[] = {
        {"GBCTS", "BCTSL"}, {"GBCTS", "BCTSH"}, {"GBCTS", "Label4"}, {"GBRTS", "Label3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        auto* group = control<QGroupBox>(c.group);
        auto* widget = control<QWidget>(c.widget);
        ASSERT_FALSE(widget->isEnabled());
        const QImage outOfReach = widget->grab().toImage();
        group->setEnabled(true);
        const QImage enabled = widget->grab().toImage();
        // The group goes back to disabled because the next case may use it again and expects its
        // widget disabled at the start.
        group->setEnabled(false);
        EXPECT_EQ(outOfReach, enabled) << "drawn as if enabled";
    }
    // BCTSL is the checked indicator here, so a click that got through to BCTSH would move the
    // mark.
    click("BCTSH");
    EXPECT_TRUE(radio("BCTSL")->isChecked()) << "a click does not reach the indicator";
}

}  // namespace
}  // namespace guitest
