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
#include "handshake.h"
#include "widget_style.h"

namespace app {

namespace {

namespace fig = figures::main_window;

// The fixed text keeps the width it needs; a message takes all the rest.
constexpr int kStatusNoteStretch = 100;

QString text(const figures::Placed& placed) {
    return QString::fromUtf8(placed.text);
}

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
Widget* place(Widget* widget, const figures::Placed& placed) {
    widget->setObjectName(QString::fromLatin1(placed.name));
    widget->setGeometry(toQRect(placed.geometry));
    return widget;
}

QLabel* makeLabel(QWidget* parent, const figures::Placed& placed, const QString& text,
                  const figures::Font& font, figures::Rgb color) {
    auto* label = place(new QLabel(text, parent), placed);
    label->setFont(toQFont(font));
    setTextColor(label, toQColor(color));
    return label;
}

QLabel* makeLabel(QWidget* parent, const figures::Placed& placed, const figures::Font& font,
                  figures::Rgb color) {
    return makeLabel(parent, placed, text(placed), font, color);
}

QGroupBox* makeGroup(QWidget* parent, const figures::Placed& placed) {
    auto* group = place(new QGroupBox(text(placed), parent), placed);
    group->setFont(toQFont(figures::kGroupFont));
    setTextColor(group, kNavy);
    return group;
}

QRadioButton* makeRadio(QGroupBox* parent, const figures::Placed& placed) {
    auto* button = place(new QRadioButton(text(placed), parent), placed);
    button->setFont(toQFont(figures::kRadioFont));
    setTextColor(button, kMaroon);
    return button;
}

DataPane* makePane(QWidget* parent, const figures::Placed& placed, bool wordWrap) {
    auto* pane = place(new DataPane(parent), placed);
    pane->setPlainText(text(placed));
    pane->setEnabled(false);
    // A disabled pane keeps its white page; only the text greys out.
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     palette.color(QPalette::Active, QPalette::Base));
    pane->setPalette(palette);
    pane->setFont(toQFont(figures::kPaneFont));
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
    QMenu* file = bar->addMenu(QString::fromUtf8(fig::kFileMenu));
    file->setObjectName(QStringLiteral("Mdatei"));
    // Qt hides a separator that opens a menu unless told otherwise; this one is part of it.
    file->setSeparatorsCollapsible(false);
    makeMenuAction(file->addSeparator(), "N2");
    controls.quit = makeMenuAction(file->addAction(QString::fromUtf8(fig::kQuit)), "Beenden1");
    QMenu* options = bar->addMenu(QString::fromUtf8(fig::kOptionsMenu));
    options->setObjectName(QStringLiteral("MOptions"));
    controls.clearTransmit =
        makeMenuAction(options->addAction(QString::fromUtf8(fig::kClearTransmit)), "MclearTx");
    controls.clearReceive =
        makeMenuAction(options->addAction(QString::fromUtf8(fig::kClearReceive)), "MclearRx");
    makeMenuAction(bar->addAction(QString::fromUtf8(fig::kBlankEntry)), "N1");
    controls.help = makeMenuAction(bar->addAction(QString::fromUtf8(fig::kHelp)), "MHelp");
}

void buildPanes(QWidget* client, MainWindowControls& controls) {
    makeLabel(client, fig::kTransmitHeading, figures::kHeadingFont, figures::kRed);
    makeLabel(client, fig::kReceiveHeading, figures::kHeadingFont, figures::kRed);
    controls.transmitPane = makePane(client, fig::kTransmitPane, true);
    controls.receivePane = makePane(client, fig::kReceivePane, false);
    controls.transmitPane->setTakesTyping(true);
}

void buildConnectionGroups(QFrame* panel, MainWindowControls& controls) {
    controls.portGroup = makeGroup(panel, fig::kPortGroup);
    controls.com1 = makeRadio(controls.portGroup, fig::kCom1);
    controls.com2 = makeRadio(controls.portGroup, fig::kCom2);

    controls.connectionGroup = makeGroup(panel, fig::kConnectionGroup);
    controls.connect = makeRadio(controls.connectionGroup, fig::kConnect);
    controls.disconnect = makeRadio(controls.connectionGroup, fig::kDisconnect);
    setBold(controls.disconnect, true);
}

void buildHandshakeGroups(QFrame* panel, MainWindowControls& controls) {
    controls.handshakeGroup = makeGroup(panel, fig::kHandshakeGroup);
    controls.autoMode = makeRadio(controls.handshakeGroup, fig::kAuto);
    controls.handMode = makeRadio(controls.handshakeGroup, fig::kHand);
    controls.autoMode->setChecked(true);

    controls.rtsGroup = makeGroup(panel, fig::kRtsGroup);
    controls.rtsGroup->setEnabled(false);
    controls.rtsOff = makeRadio(controls.rtsGroup, fig::kRtsOff);
    controls.rtsOn = makeRadio(controls.rtsGroup, fig::kRtsOn);
    controls.rtsOff->setChecked(true);
    keepLegibleWhileDisabled(
        makeLabel(controls.rtsGroup, fig::kRtsNote, figures::kPinNoteFont, figures::kBlack));

    auto* separator = place(new QFrame(panel), fig::kSeparator);
    setBackground(separator, kGrey);

    controls.ctsGroup = makeGroup(panel, fig::kCtsGroup);
    setGroupActive(controls.ctsGroup, false);
    controls.ctsOff = makeRadio(controls.ctsGroup, fig::kCtsOff);
    controls.ctsOn = makeRadio(controls.ctsGroup, fig::kCtsOn);
    controls.ctsOn->setChecked(true);
    makeLabel(controls.ctsGroup, fig::kCtsNote, figures::kPinNoteFont, figures::kBlack);
    // The CTS indicator is a display: disabled so that no one can click it, drawn as if not.
    keepLegibleWhileDisabled(controls.ctsGroup);
}

void buildControlPanel(QWidget* client, const QString& homePageHost, MainWindowControls& controls) {
    auto* panel = place(new QFrame(client), fig::kPanel);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    buildConnectionGroups(panel, controls);
    buildHandshakeGroups(panel, controls);

    controls.webAddress =
        makeLabel(panel, fig::kWebAddress, homePageHost, figures::kGroupFont, figures::kGreen);
    controls.webAddress->setFrameStyle(QFrame::Panel | QFrame::Raised);
    controls.webAddress->setAlignment(Qt::AlignCenter);
    controls.webAddress->setToolTip(QString::fromUtf8(figures::kHomePageHint));

    controls.endButton = place(new QPushButton(text(fig::kEndButton), panel), fig::kEndButton);
    controls.endButton->setFont(toQFont(figures::kHeadingFont));
    setTextColor(controls.endButton, kRed);

    controls.info = makeLabel(panel, fig::kInfo, figures::kRadioFont, figures::kPurple);
}

void buildStatusBar(QMainWindow& window, MainWindowControls& controls) {
    controls.statusBar = window.statusBar();
    controls.statusBar->setObjectName(QStringLiteral("StatusBar1"));
    controls.statusBar->setFixedHeight(fig::kStatusBarHeight);
    controls.statusBar->setSizeGripEnabled(false);
    controls.statusBar->setFont(toQFont(figures::kBaseFont));
    auto* text = new QLabel(QString::fromUtf8(fig::kStatusText), controls.statusBar);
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
    window.setWindowTitle(
        QString::fromStdString(figures::mainWindowTitle(homePageHost.toStdString())));
    buildMenu(window, controls);

    auto* client = new QWidget(&window);
    client->setObjectName(QStringLiteral("client"));
    client->setFont(toQFont(figures::kBaseFont));
    setBackground(client, toQColor(fig::kBackground));
    window.setCentralWidget(client);
    buildPanes(client, controls);
    buildControlPanel(client, homePageHost, controls);
    buildStatusBar(window, controls);

    controls.rtsReleaseTimer =
        makeTimer(&window, "TxTimer", int(Handshake::kRtsReleaseDelay.count()));
    controls.sendCheckTimer =
        makeTimer(&window, "CTSTimer", int(Handshake::kSendCheckDelay.count()));

    // The client area below the menu bar, status bar included, has a fixed size.
    window.setFixedSize(fig::kClientWidth,
                        window.menuBar()->sizeHint().height() + fig::kClientHeight);
    return controls;
}

}  // namespace app
