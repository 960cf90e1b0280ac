/*
 * Builds the main window's title from fixed text and the host.
 */
#include "window_figures.h"

namespace app::figures {

std::string mainWindowTitle(const std::string& homePageHost) {
    return "KL-550-R   Evaluation-Tool    " + homePageHost;
}

}  // namespace app::figures
