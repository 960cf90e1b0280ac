// The help window: a short help text, the maker's contact lines and the home-page link. Made
// once, hidden; "o.k." and the close box only hide it.
#pragma once

#include <QWidget>

#include "ui_hooks.h"

namespace app {

class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    HelpWindow(const QString& homePageHost, const UiHooks& hooks, QWidget* parent = nullptr);

    /// Shows the window without blocking the main window, or brings it to the front.
    void showAndRaise();

  private:
    void buildContactLines();
    void buildHomePageLink(const QString& homePageHost);

    UiHooks hooks_;
    bool shownBefore_ = false;
};

}  // namespace app
