// A shown main window whose port opens an in-process fake device.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "data_pane.h"
#include "fake_device.h"
#include "gui_test_support.h"
#include "main_window.h"

namespace guitest {

using Op = testsupport::FakeDevice::Op;
using comm::EscapeFunction;

class MainWindowTest : public ::testing::Test {
  public:
    MainWindowTest() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T>
    T* control(const char* name) {
        return find<T>(*window, name);
    }
    QRadioButton* radio(const char* name) { return control<QRadioButton>(name); }
    app::DataPane* pane(const char* name) { return control<app::DataPane>(name); }
    QStringList lines(const char* paneName) { return pane(paneName)->lines(); }
    QString info() { return control<QLabel>("info")->text(); }

    /// A user's click on a radio button or push button.
    void click(const char* name) {
        auto* button = control<QAbstractButton>(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    void connectPort() {
        click("Bverbinden");
        ASSERT_TRUE(window->port().isPortOpen());
    }

    /// Key presses in the transmit pane. QTest maps only ASCII to keys; other characters
    /// arrive as a key event that carries just the text, as a keyboard layout gives them.
    void type(const QString& text) {
        for (QChar character : text) {
            if (character.unicode() < 0x80) {
                QTest::keyClick(pane("MTx"), char(character.unicode()));
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
            QApplication::sendEvent(pane("MTx"), &press);
        }
    }

    QApplication& app_ = application();
    HookLog log;
    std::shared_ptr<testsupport::FakeDevice> fake = std::make_shared<testsupport::FakeDevice>();
    std::unique_ptr<app::MainWindow> window =
        std::make_unique<app::MainWindow>(fake->opener(), log.hooks());
};

}  // namespace guitest
