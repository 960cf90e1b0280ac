// The short help shown in the help window, one entry per line.
#pragma once

#include <QStringList>

namespace app {

QStringList helpTextLines();

}  // namespace app
