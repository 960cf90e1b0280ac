// A small modal dialog that asks for one line of text: a prompt, a field with the text so far,
// OK and Abbrechen (Return and Escape as in any dialog). Its owner takes no input meanwhile.
#pragma once

#include "win32_api.h"

#include <optional>
#include <string>

namespace win32app {

/// The text the user confirmed with OK; nothing when cancelled or closed.
std::optional<std::string> askForText(HWND owner, const std::string& title,
                                      const std::string& prompt, const std::string& initial);

}  // namespace win32app
