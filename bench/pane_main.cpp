// The receive pane's cost: received text reaches the tool's receive pane (in the real main
// window, offscreen) the way the window adds it, in batches as the port reports them.
//   paced:    --rate bytes per second (default 9600, ten times the line's 960) in batches every
//             10 ms, for --seconds, into a pane already full to its history limit: CPU share
//             of the process, and the longest the event loop was kept from a 10 ms timer (what
//             a menu click would wait). The same feeding without a pane gives the baseline.
//   flat out: as fast as the pane takes it, for --seconds: MB/s.
// Three kinds of text (--texts, comma-separated): lines ended by CR (cr), lines ended by LF
// only (lf: one endless line for the pane), no line ends at all (none).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "bench_support.h"
#include "data_pane.h"
#include "main_window.h"
#include "options.h"
#include "process_stats.h"

namespace {

using namespace bench;

struct TextKind {
    const char* key;
    const char* name;
    QString line;
};

const TextKind kKinds[] = {
    {"cr", "lines ended by CR", QString(78, QChar(u'c')) + "\r\n"},
    {"lf", "lines ended by LF only", QString(79, QChar(u'l')) + "\n"},
    {"none", "no line ends", QString(80, QChar(u'n'))},
};

// The text of `kind` from position `at` on, `count` characters.
QString slice(const TextKind& kind, qint64 at, int count) {
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(kind.line[static_cast<qsizetype>((at + i) % kind.line.size())]);
    return text;
}

void fillHistory(app::DataPane& pane, const TextKind& kind) {
    const qsizetype target = pane.text().limits().maxCharacters;
    for (qint64 at = 0; at < target; at += 4096)
        pane.addCharacters(slice(kind, at, 4096));
    pane.showPending();
    QCoreApplication::processEvents();
}

struct Paced {
    double cpuShare = 0;
    double longestStallMs = 0;
};

// With no pane, the cost of the feeding alone (timers, building the text): the baseline.
Paced paced(app::DataPane* pane, const TextKind& kind, double rate, double seconds) {
    QElapsedTimer clock;
    qint64 sent = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const auto due =
            static_cast<qint64>(rate * static_cast<double>(clock.nsecsElapsed()) / 1e9);
        const QString text = slice(kind, sent, static_cast<int>(due - sent));
        if (pane != nullptr)
            pane->addCharacters(text);
        sent = due;
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 lastProbeNs = 0;
    double longestMs = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestMs = std::max(longestMs, static_cast<double>(now - lastProbeNs) / 1e6 - 10.0);
        lastProbeNs = now;
    });
    const double cpuBefore = testsupport::processCpuSeconds();
    clock.start();
    feeder.start(10);
    probe.start(10);
    // The overload with a time limit never waits (WaitForMoreEvents means nothing to it), so
    // it would spin and the CPU share would read 100 %; this one sleeps until the next timer.
    while (static_cast<double>(clock.nsecsElapsed()) / 1e9 < seconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    feeder.stop();
    probe.stop();
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return {(testsupport::processCpuSeconds() - cpuBefore) / wall, longestMs};
}

double flatOut(app::DataPane& pane, const TextKind& kind, double seconds) {
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    while (static_cast<double>(clock.nsecsElapsed()) / 1e9 < seconds) {
        pane.addCharacters(slice(kind, sent, 4096));
        sent += 4096;
        QCoreApplication::processEvents();
    }
    pane.showPending();
    return static_cast<double>(sent) / 1e6 / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

int run(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const Options options(argc, argv,
                          {{"seconds", "10"}, {"rate", "9600"}, {"texts", "cr,lf,none"}});
    const std::vector<std::string> texts = options.list("texts");
    const double seconds = options.number("seconds");
    const double rate = options.number("rate");
    std::cout << "Receive pane: " << rate << " bytes/s in 10 ms batches for " << seconds
              << " s into a full history, then flat out for " << seconds << " s.\n\n";

    const Paced baseline = paced(nullptr, kKinds[0], rate, seconds);
    std::vector<std::vector<std::string>> table = {
        {"text", "paced CPU %", "longest stall ms", "flat out MB/s"},
        {"(feeding alone, no pane)", fixed(100 * baseline.cpuShare, 1),
         fixed(baseline.longestStallMs, 1), "-"}};
    for (const TextKind& kind : kKinds) {
        if (std::find(texts.begin(), texts.end(), kind.key) == texts.end())
            continue;
        const auto openNothing = [](const std::string&, int& error) {
            error = ENOENT;
            return std::shared_ptr<comm::Device>();
        };
        app::MainWindow window(openNothing,
                               app::UiHooks{[](const QString&) {}, [] {}, [](const QUrl&) {}});
        window.show();
        auto* pane = window.findChild<app::DataPane*>(QStringLiteral("MRx"));
        check(pane != nullptr, "the window has a receive pane");
        pane->setEnabled(true);
        fillHistory(*pane, kind);
        const Paced result = paced(pane, kind, rate, seconds);
        const double megabytesPerSecond = flatOut(*pane, kind, seconds);
        table.push_back({kind.name, fixed(100 * result.cpuShare, 1),
                         fixed(result.longestStallMs, 1), fixed(megabytesPerSecond, 2)});
    }
    printTable(table);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runMain(argc, argv, run);
}
