// The main window's controls in their fixed layout: positions, sizes, fonts, colours, texts
// and the state they start in, before any handler has run.
#pragma once

#include <QString>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;

namespace app {

class DataPane;

struct MainWindowControls {
    DataPane* transmitPane;  // MTx
    DataPane* receivePane;   // MRx
    QGroupBox* portGroup;    // GBCOM
    QRadioButton* com1;
    QRadioButton* com2;
    QGroupBox* connectionGroup;  // GBverbinden
    QRadioButton* connect;       // Bverbinden
    QRadioButton* disconnect;    // Btrennen
    QGroupBox* handshakeGroup;   // GBHandshake
    QRadioButton* autoMode;
    QRadioButton* handMode;
    QGroupBox* rtsGroup;     // GBRTS
    QRadioButton* rtsOff;    // BRTSH, "H (-12V)"
    QRadioButton* rtsOn;     // BRTSL, "L (+12V)"
    QGroupBox* ctsGroup;     // GBCTS
    QRadioButton* ctsOff;    // BCTSH
    QRadioButton* ctsOn;     // BCTSL
    QLabel* webAddress;      // webadresse
    QPushButton* endButton;  // Button2
    QLabel* info;
    QStatusBar* statusBar;    // StatusBar1, its fixed text always shown
    QLabel* statusNote;       // the status bar's current temporary message, if any
    QTimer* rtsReleaseTimer;  // TxTimer
    QTimer* sendCheckTimer;   // CTSTimer
    QAction* quit;            // Beenden1
    QAction* clearTransmit;   // MclearTx
    QAction* clearReceive;    // MclearRx
    QAction* help;            // MHelp
};

MainWindowControls buildMainWindow(QMainWindow& window, const QString& homePageHost);

}  // namespace app
