#include "main_window_layout.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "data_pane.h"
#include "widget_style.h"

namespace app {

namespace {

const QColor kWindowColor{231, 228, 203};
constexpr int kClientWidth = 788;
constexpr int kClientHeight = 344;
constexpr int kStatusBarHeight = 19;
// The fixed text keeps the width it needs; a message takes all the rest.
constexpr int kStatusNoteStretch = 100;
const QString kHomePageHint = QStringLiteral("ein Doppelklick öffnet die Homepage");

// A one-line label that shows as much of its text as fits and ends it with "…" where it is
// cut; its text stays whole (and its hint shows all of it).
class ElidingLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  const QFont& font, const QColor& color) {
    auto* label = place(new QLabel(text, parent), name, geometry);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, QRect geometry) {
    auto* group = place(new QGroupBox(title, parent), name, geometry);
    group->setFont(arial(13, true));
    setTextColor(group, kNavy);
    return group;
}

QRadioButton* makeRadio(QGroupBox* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = place(new QRadioButton(text, parent), name, geometry);
    button->setFont(arial(13));
    setTextColor(button, kMaroon);
    return button;
}

DataPane* makePane(QWidget* parent, const char* name, QRect geometry, bool wordWrap) {
    auto* pane = place(new DataPane(parent), name, geometry);
    pane->setPlainText(QString::fromLatin1(name));
    pane->setEnabled(false);
    // A disabled pane keeps its white page; only the text greys out.
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     palette.color(QPalette::Active, QPalette::Base));
    pane->setPalette(palette);
    pane->setFont(pixelFont(QStringLiteral("Courier New"), 13));
    pane->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return pane;
}

QTimer* makeTimer(QObject* owner, const char* name, int intervalMs) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    // Never earlier than the interval: the handshake relies on the full delays.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

QAction* makeMenuAction(QAction* action, const char* name) {
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void buildMenu(QMainWindow& window, MainWindowControls& controls) {
    QMenuBar* bar = window.menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&Datei"));
    file->setObjectName(QStringLiteral("Mdatei"));
    // Qt hides a separator that opens a menu unless told otherwise; this one is part of it.
    file->setSeparatorsCollapsible(false);
    makeMenuAction(file->addSeparator(), "N2");
    controls.quit = makeMenuAction(file->addAction(QStringLiteral("&Beenden")), "Beenden1");
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("MOptions"));
    controls.clearTransmit =
        makeMenuAction(options->addAction(QStringLiteral("clear 'Senden'")), "MclearTx");
    controls.clearReceive =
        makeMenuAction(options->addAction(QStringLiteral("clear 'Empfangen'")), "MclearRx");
    makeMenuAction(bar->addAction(QStringLiteral(" ")), "N1");
    controls.help = makeMenuAction(bar->addAction(QStringLiteral("&Help")), "MHelp");
}

void buildPanes(QWidget* client, MainWindowControls& controls) {
    makeLabel(client, "Label1", QStringLiteral("Senden"), {144, 1, 59, 19}, arial(16, true), kRed);
    makeLabel(client, "Label2", QStringLiteral("Empfangen"), {536, 1, 88, 19}, arial(16, true),
              kRed);
    controls.transmitPane = makePane(client, "MTx", {8, 19, 377, 190}, true);
    controls.receivePane = makePane(client, "MRx", {400, 19, 377, 190}, false);
    controls.transmitPane->setTakesTyping(true);
}

void buildConnectionGroups(QFrame* panel, MainWindowControls& controls) {
    controls.portGroup =
        makeGroup(panel, "GBCOM", QStringLiteral(" COM Port Auswahl "), {8, 10, 137, 65});
    controls.com1 =
        makeRadio(controls.portGroup, "BCom1", QStringLiteral("COM1"), {8, 20, 113, 17});
    controls.com2 =
        makeRadio(controls.portGroup, "BCom2", QStringLiteral("COM2"), {8, 40, 113, 17});

    controls.connectionGroup = makeGroup(
        panel, "GBverbinden", QStringLiteral(" serielle Verbindung "), {152, 10, 145, 65});
    controls.connect = makeRadio(controls.connectionGroup, "Bverbinden",
                                 QStringLiteral("Verbinden"), {16, 20, 113, 17});
    controls.disconnect = makeRadio(controls.connectionGroup, "Btrennen",
                                    QStringLiteral("Getrennt"), {16, 40, 113, 17});
    setBold(controls.disconnect, true);
}

void buildHandshakeGroups(QFrame* panel, MainWindowControls& controls) {
    controls.handshakeGroup =
        makeGroup(panel, "GBHandshake", QStringLiteral(" Handshake "), {304, 10, 97, 65});
    controls.autoMode =
        makeRadio(controls.handshakeGroup, "BAuto", QStringLiteral("Auto"), {16, 20, 57, 17});
    controls.handMode =
        makeRadio(controls.handshakeGroup, "BHand", QStringLiteral("Hand"), {16, 40, 57, 17});
    controls.autoMode->setChecked(true);

    controls.rtsGroup =
        makeGroup(panel, "GBRTS", QStringLiteral(" RTS (Pin 7) "), {408, 10, 97, 65});
    controls.rtsGroup->setEnabled(false);
    controls.rtsOff =
        makeRadio(controls.rtsGroup, "BRTSH", QStringLiteral("H (-12V)"), {16, 19, 73, 17});
    controls.rtsOn =
        makeRadio(controls.rtsGroup, "BRTSL", QStringLiteral("L (+12V)"), {16, 35, 73, 17});
    controls.rtsOff->setChecked(true);
    keepLegibleWhileDisabled(makeLabel(controls.rtsGroup, "Label3", QStringLiteral("(Ausgang)"),
                                       {40, 51, 42, 12}, arial(9), kBlack));

    auto* separator = place(new QFrame(panel), "Panel2", {8, 78, 753, 3});
    setBackground(separator, kGrey);

    controls.ctsGroup =
        makeGroup(panel, "GBCTS", QStringLiteral("CTS (Pin 8) "), {512, 10, 97, 65});
    setGroupActive(controls.ctsGroup, false);
    controls.ctsOff =
        makeRadio(controls.ctsGroup, "BCTSH", QStringLiteral("H (-12V)"), {16, 20, 73, 17});
    controls.ctsOn =
        makeRadio(controls.ctsGroup, "BCTSL", QStringLiteral("L (+12V)"), {16, 35, 73, 17});
    controls.ctsOn->setChecked(true);
    makeLabel(controls.ctsGroup, "Label4", QStringLiteral("(Eingang)"), {40, 51, 39, 12}, arial(9),
              kBlack);
    // The CTS indicator is a display: disabled so that no one can click it, drawn as if not.
    keepLegibleWhileDisabled(controls.ctsGroup);
}

void buildControlPanel(QWidget* client, const QString& homePageHost, MainWindowControls& controls) {
    auto* panel = place(new QFrame(client), "Panel1", {8, 216, 769, 105});
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    buildConnectionGroups(panel, controls);
    buildHandshakeGroups(panel, controls);

    controls.webAddress =
        makeLabel(panel, "webadresse", homePageHost, {616, 16, 145, 25}, arial(13, true), kGreen);
    controls.webAddress->setFrameStyle(QFrame::Panel | QFrame::Raised);
    controls.webAddress->setAlignment(Qt::AlignCenter);
    controls.webAddress->setToolTip(kHomePageHint);

    controls.endButton =
        place(new QPushButton(QStringLiteral("ENDE"), panel), "Button2", {616, 48, 145, 25});
    controls.endButton->setFont(arial(16, true));
    setTextColor(controls.endButton, kRed);

    controls.info = makeLabel(panel, "info", QStringLiteral("Einstellungen vornehmen ..."),
                              {16, 84, 737, 18}, arial(13), kPurple);
}

void buildStatusBar(QMainWindow& window, MainWindowControls& controls) {
    controls.statusBar = window.statusBar();
    controls.statusBar->setObjectName(QStringLiteral("StatusBar1"));
    controls.statusBar->setFixedHeight(kStatusBarHeight);
    controls.statusBar->setSizeGripEnabled(false);
    controls.statusBar->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    auto* text = new QLabel(QStringLiteral("  9600 Baud ; 1 Start ; 8 Data ; 1 Stop ; no Parity ;"
                                           "  used Pins: RxD / TxD / RTS / CTS"),
                            controls.statusBar);
    text->setObjectName(QStringLiteral("StatusText"));
    // Permanent, so that no temporary message ever covers the fixed text: the status bar hides
    // its normal widgets for a message and draws it only left of its permanent ones, where
    // this leaves no room.
    controls.statusBar->addPermanentWidget(text, 1);
    // Temporary messages show in a field of their own to the right of the fixed text. It is
    // hidden while there is none, so the status line then is the one fixed text. Its own
    // text length must not push the fixed text aside: it takes the room that is left.
    controls.statusNote = new ElidingLabel(controls.statusBar);
    controls.statusNote->setObjectName(QStringLiteral("StatusNote"));
    controls.statusNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls.statusNote->hide();
    controls.statusBar->addPermanentWidget(controls.statusNote, kStatusNoteStretch);
}

}  // namespace

MainWindowControls buildMainWindow(QMainWindow& window, const QString& homePageHost) {
    MainWindowControls controls{};
    window.setWindowTitle(QStringLiteral("KL-550-R   Evaluation-Tool    ") + homePageHost);
    buildMenu(window, controls);

    auto* client = new QWidget(&window);
    client->setObjectName(QStringLiteral("client"));
    client->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setBackground(client, kWindowColor);
    window.setCentralWidget(client);
    buildPanes(client, controls);
    buildControlPanel(client, homePageHost, controls);
    buildStatusBar(window, controls);

    controls.rtsReleaseTimer = makeTimer(&window, "TxTimer", 200);
    controls.sendCheckTimer = makeTimer(&window, "CTSTimer", 190);

    // The client area below the menu bar, status bar included, has a fixed size.
    window.setFixedSize(kClientWidth, window.menuBar()->sizeHint().height() + kClientHeight);
    return controls;
}

}  // namespace app
