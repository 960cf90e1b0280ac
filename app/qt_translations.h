// Qt's own texts (its file dialogs, the standard buttons of message boxes) in German, like the
// rest of the tool.
#pragma once

class QCoreApplication;
class QTranslator;

namespace app {

/// Installs Qt's German translation of its own texts, whatever the system's locale is: the tool
/// speaks German throughout. Returns the translator, a child of `application`, or null when the
/// system has no such translation (Debian ships it in qt6-translations-l10n); Qt's texts then
/// stay English. Main thread only.
QTranslator* installGermanQtTexts(QCoreApplication& application);

}  // namespace app
