/*
 * Builds the help window from the placements, fonts and colours in the figures tables, with fixed
 * geometry instead of layouts. The constructor makes all the widgets once, leaving the contact
 * lines and the home-page link to two helpers; showAndRaise() then only shows what exists. Widgets
 * are children of the window or of the link panel, so Qt deletes them along with it.
 */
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

namespace fig = figures::help_window;

// The label's geometry is relative to `parent`, so a placement for a label inside the panel counts
// from the panel's corner, not the window's. The text is a parameter of its own for labels whose
// text is known only at run time, such as the home-page host.
QLabel* makeLabel(QWidget* parent, const figures::Placed& placed, const QString& text,
                  const figures::Font& font, figures::Rgb color) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(placed.name));
    label->setGeometry(toQRect(placed.geometry));
    label->setFont(toQFont(font));
    setTextColor(label, toQColor(color));
    return label;
}

QLabel* makeLabel(QWidget* parent, const figures::Placed& placed, const figures::Font& font,
                  figures::Rgb color) {
    return makeLabel(parent, placed, QString::fromUtf8(placed.text), font, color);
}

QString joinedHelpText() {
    QStringList lines;
    for (const std::string& line : helpTextLines())
        lines.append(QString::fromStdString(line));
    return lines.join(QChar(u'\n'));
}

}  // namespace

HelpWindow::HelpWindow(const QString& homePageHost, const UiHooks& hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), hooks_(hooks) {
    setObjectName(QString::fromLatin1(fig::kName));
    setWindowTitle(QString::fromUtf8(fig::kTitle));
    setFont(toQFont(figures::kBaseFont));
    setBackground(this, toQColor(fig::kBackground));
    resize(fig::kClientWidth, fig::kClientHeight);
    // Closing the main window ends the program even while the help is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* closeButton = new QPushButton(QString::fromUtf8(fig::kCloseButton.text), this);
    closeButton->setObjectName(QString::fromLatin1(fig::kCloseButton.name));
    closeButton->setGeometry(toQRect(fig::kCloseButton.geometry));
    closeButton->setFont(toQFont(figures::kHeadingFont));
    // close() only hides the window, since WA_DeleteOnClose is not set here; the same object can
    // be shown again.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QString::fromLatin1(fig::kText.name));
    text->setGeometry(toQRect(fig::kText.geometry));
    text->setPlainText(joinedHelpText());
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(toQFont(fig::kTextFont));
    setTabOrder(closeButton, text);

    makeLabel(this, fig::kIssue, fig::kLabelFont, figures::kBlack);
    makeLabel(this, fig::kContact, fig::kLabelFont, figures::kBlack);
    buildContactLines();
    buildHomePageLink(homePageHost);
}

void HelpWindow::buildContactLines() {
    for (const figures::Placed& line : fig::kContactLines)
        makeLabel(this, line, fig::kLabelFont, figures::kGreen);
}

void HelpWindow::buildHomePageLink(const QString& homePageHost) {
    auto* panel = new QFrame(this);
    panel->setObjectName(QString::fromLatin1(fig::kHomePagePanel.name));
    panel->setGeometry(toQRect(fig::kHomePagePanel.geometry));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setToolTip(QString::fromUtf8(figures::kHomePageHint));
    auto* caption = makeLabel(panel, fig::kHomePageCaption, fig::kCaptionFont, figures::kGreen);
    caption->setAlignment(Qt::AlignCenter);
    auto* url =
        makeLabel(panel, fig::kHomePageUrl, homePageHost, figures::kHeadingFont, figures::kGreen);
    url->setAlignment(Qt::AlignCenter);

    // The address is worked out once and stored in the action by value, because the host parameter
    // is only a reference that may be gone by the time of a double-click. The filter is a child of
    // the window and so lives as long as the widgets it watches.
    auto* link = new DoubleClickFilter(
        [this, address = homePageUrl(homePageHost)] {
            runGuarded(hooks_, [this, &address] { hooks_.openUrl(address); });
        },
        this);
    // The two labels cover parts of the panel, so all three are watched and a double-click counts
    // wherever it lands.
    for (QWidget* widget :
         {static_cast<QWidget*>(panel), static_cast<QWidget*>(caption), static_cast<QWidget*>(url)})
        link->watch(widget);
}

void HelpWindow::showAndRaise() {
    // Centred only the first time, so that a window the user has moved comes back where it was
    // left.
    if (!shownBefore_) {
        centreOnScreen(this);
        shownBefore_ = true;
    }
    show();
    // For a window that is already open, show() changes nothing; raising and activating are what
    // bring it to the front.
    raise();
    activateWindow();
}

}  // namespace app
