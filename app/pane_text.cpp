#include "pane_text.h"

namespace app {

PaneChange PaneText::appendLine(const QString& line) {
    lines_.append(line);
    return {true, line};
}

PaneChange PaneText::appendToLastLine(const QString& text) {
    if (lines_.isEmpty())
        return appendLine(text);
    lines_.last().append(text);
    return {false, text};
}

PaneChange PaneText::addCharacter(QChar character) {
    if (character == kCarriageReturn)
        return appendLine(QString(character));
    return appendToLastLine(QString(character));
}

QString visibleText(const QString& text) {
    constexpr char16_t kReturnSymbol = 0x21B5;
    constexpr char16_t kControlPictures = 0x2400;
    constexpr char16_t kDelete = 0x7F;
    constexpr char16_t kDeletePicture = 0x2421;
    QString shown = text;
    for (QChar& character : shown) {
        const char16_t code = character.unicode();
        if (character == PaneText::kCarriageReturn)
            character = QChar(kReturnSymbol);
        else if (code < 0x20)
            character = QChar(char16_t(kControlPictures + code));
        else if (code == kDelete)
            character = QChar(kDeletePicture);
    }
    return shown;
}

}  // namespace app
