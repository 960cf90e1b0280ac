/*
 * Appends trace events as text lines to a log file; a failed open or write ends in an exception
 * that names the path. The constructor opens the file for appending, so earlier sessions stay in
 * it.
 */
#include "eval/session_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "eval/trace_names.h"

namespace eval {

namespace {
std::runtime_error fileError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}
}  // namespace

namespace {
std::string utf8(const std::filesystem::path& path) {
    // u8string() yields char8_t units, which are copied one by one into a plain std::string, so
    // the path stays UTF-8.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}
}  // namespace

SessionLog::SessionLog(const std::filesystem::path& path, const ClockAnchor& anchor)
    : path_(utf8(path)), anchor_(anchor), file_(path, std::ios::app) {
    if (!file_)
        throw fileError("Kann das Protokoll nicht öffnen:", path_);
}

std::string SessionLog::line(const comm::TraceEvent& event, const ClockAnchor& anchor) {
    return isoLocalTime(anchor.wallTimeOf(event.timeNs)) + "  " + logText(event);
}

void SessionLog::write(std::span<const comm::TraceEvent> events) {
    for (const comm::TraceEvent& event : events) {
        const std::string text = line(event, anchor_) + '\n';
        if (!file_.write(text.data(), std::streamsize(text.size())))
            throw fileError("Kann nicht ins Protokoll schreiben:", path_);
    }
    // One flush per batch, not per line; it also brings up write errors on text that was still
    // buffered.
    if (!file_.flush())
        throw fileError("Kann nicht ins Protokoll schreiben:", path_);
}

}  // namespace eval
