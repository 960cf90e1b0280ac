/*
 * Copies the text byte by byte and replaces markup characters with entities. Other bytes, those of
 * UTF-8 sequences included, pass unchanged. Escape only once: a second pass would turn "&lt;" into
 * "&amp;lt;".
 */
#include "html_text.h"

namespace archive {

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

}  // namespace archive
