#include "help_window.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "double_click_filter.h"
#include "help_text.h"
#include "widget_style.h"

namespace app {

namespace {

const QColor kWindowColor{247, 221, 196};
// Client area of an outer window of 729 x 642 with the usual frame and title bar.
constexpr int kClientWidth = 721;
constexpr int kClientHeight = 615;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  const QFont& font, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

}  // namespace

HelpWindow::HelpWindow(const QString& homePageHost, const UiHooks& hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), hooks_(hooks) {
    setObjectName(QStringLiteral("helpform"));
    setWindowTitle(QStringLiteral("Hilfe zur Sender-Konfiguration"));
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setBackground(this, kWindowColor);
    resize(kClientWidth, kClientHeight);
    // Closing the main window ends the program even while the help is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* closeButton = new QPushButton(QStringLiteral("o.k."), this);
    closeButton->setObjectName(QStringLiteral("closebutton"));
    closeButton->setGeometry(16, 568, 689, 33);
    closeButton->setFont(arial(16, true));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("Memo1"));
    text->setGeometry(16, 16, 689, 457);
    text->setPlainText(helpTextLines().join(QChar(u'\n')));
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(arial(12));
    setTabOrder(closeButton, text);

    makeLabel(this, "Label9", QStringLiteral("Stand 2026"), {24, 480, 67, 16}, arial(13, true),
              kBlack);
    makeLabel(this, "Label8", QStringLiteral("Kontakt / Software-Updates:"), {104, 480, 176, 16},
              arial(13, true), kBlack);
    buildContactLines();
    buildHomePageLink(homePageHost);
}

void HelpWindow::buildContactLines() {
    struct Line {
        const char* name;
        QString text;
        int left;
        int top;
    };
    const Line lines[] = {
        {"Firma", QStringLiteral("Musterfirma GmbH"), 24, 496},
        {"strasse", QStringLiteral("Beispielstraße 1"), 24, 512},
        {"ort", QStringLiteral("12345 Musterstadt"), 24, 528},
        {"tel", QStringLiteral("Tel.: 0000 / 000000"), 224, 496},
        {"fax", QStringLiteral("Fax: 0000 / 000001"), 224, 512},
        {"email", QStringLiteral("info@example.com"), 224, 528},
    };
    for (const Line& line : lines)
        makeLabel(this, line.name, line.text, {line.left, line.top, 180, 16}, arial(13, true),
                  kGreen);
}

void HelpWindow::buildHomePageLink(const QString& homePageHost) {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("homepage"));
    panel->setGeometry(416, 496, 289, 49);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setToolTip(QStringLiteral("ein Doppelklick öffnet die Homepage"));
    auto* caption = makeLabel(panel, "Label6", QStringLiteral("homepage:"), {112, 4, 62, 14},
                              arial(11, true), kGreen);
    caption->setAlignment(Qt::AlignCenter);
    auto* url = makeLabel(panel, "url", homePageHost, {64, 25, 162, 19}, arial(16, true), kGreen);
    url->setAlignment(Qt::AlignCenter);

    auto* link = new DoubleClickFilter(
        [this, address = homePageUrl(homePageHost)] {
            runGuarded(hooks_, [this, &address] { hooks_.openUrl(address); });
        },
        this);
    for (QWidget* widget :
         {static_cast<QWidget*>(panel), static_cast<QWidget*>(caption), static_cast<QWidget*>(url)})
        link->watch(widget);
}

void HelpWindow::showAndRaise() {
    if (!shownBefore_) {
        centreOnScreen(this);
        shownBefore_ = true;
    }
    show();
    raise();
    activateWindow();
}

}  // namespace app
