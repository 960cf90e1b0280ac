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

SessionLog::SessionLog(const std::string& path, const ClockAnchor& anchor)
    : path_(path), anchor_(anchor), file_(std::fopen(path.c_str(), "a")) {
    if (!file_)
        throw fileError("Kann das Protokoll nicht öffnen:", path);
}

SessionLog::~SessionLog() {
    std::fclose(file_);
}

std::string SessionLog::line(const comm::TraceEvent& event, const ClockAnchor& anchor) {
    return isoLocalTime(anchor.wallTimeOf(event.timeNs)) + "  " + logText(event);
}

void SessionLog::write(std::span<const comm::TraceEvent> events) {
    for (const comm::TraceEvent& event : events) {
        const std::string text = line(event, anchor_) + '\n';
        if (std::fputs(text.c_str(), file_) == EOF)
            throw fileError("Kann nicht ins Protokoll schreiben:", path_);
    }
    if (std::fflush(file_) != 0)
        throw fileError("Kann nicht ins Protokoll schreiben:", path_);
}

}  // namespace eval
