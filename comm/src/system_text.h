// The form in which the OS's text for an error code goes into a message: the message formats
// put their own punctuation after it.
#pragma once

#include <string>

namespace comm {

/// Drops trailing blanks, line breaks and full stops.
inline std::string trimSystemText(std::string text) {
    while (!text.empty()) {
        const char last = text.back();
        if (last != ' ' && last != '\n' && last != '\r' && last != '.')
            break;
        text.pop_back();
    }
    return text;
}

}  // namespace comm
