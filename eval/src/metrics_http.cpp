/*
 * Judges the head of an HTTP request for a metrics page and builds the matching response, without
 * touching a socket. The caller passes everything received so far to judgeMetricsRequest and can
 * call again with more while the verdict is Incomplete. metricsResponseFor then maps the verdict
 * to a status and body, and metricsResponse writes the bytes. Only the request line is examined;
 * header fields and body are ignored.
 */
#include "eval/metrics_http.h"

#include <algorithm>

namespace eval {
namespace {

std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Accepts capital letters only, so "get" is judged a bad request rather than a method that is not
// allowed.
bool isToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

}  // namespace

MetricsRequest judgeMetricsRequest(std::string_view received, std::size_t limit) {
    // The head ends at its first empty line; bare line feeds are accepted as line ends, as HTTP
    // allows a tolerant reader to.
    const std::size_t end = std::min(received.find("\n\n"), received.find("\n\r\n"));
    if (end == std::string_view::npos || end >= limit)
        return received.size() >= limit ? MetricsRequest::TooLarge : MetricsRequest::Incomplete;
    std::string_view line = received.substr(0, received.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    // Without any space both searches give npos; with a single space both give the same place.
    // Either way a part is missing.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return MetricsRequest::Bad;
    const std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    // The target lies between the first and the last space, so a space inside it means the line
    // had more than three parts.
    if (!isToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
        !(version == "HTTP/1.1" || version == "HTTP/1.0"))
        return MetricsRequest::Bad;
    // Checked before the path, so a POST to an unknown path is answered with 405, not 404.
    if (method != "GET" && method != "HEAD")
        return MetricsRequest::MethodNotAllowed;
    // The query is cut off, so "/metrics?x=1" is served like "/metrics". Without a question mark
    // find gives npos and the target stays whole.
    target = target.substr(0, target.find('?'));
    if (target != "/metrics")
        return MetricsRequest::NotFound;
    return method == "GET" ? MetricsRequest::Metrics : MetricsRequest::MetricsHead;
}

std::string metricsResponse(int status, std::string_view contentType, std::string_view body,
                            bool headOnly) {
    std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
        "\r\nContent-Type: " + std::string(contentType) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    // HTTP requires a 405 answer to name the allowed methods; the list must match those
    // judgeMetricsRequest accepts.
    if (status == 405)
        response += "Allow: GET, HEAD\r\n";
    response += "\r\n";
    if (!headOnly)
        response += body;
    return response;
}

std::string metricsResponseFor(MetricsRequest request, std::string_view exposition) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    switch (request) {
        case MetricsRequest::Metrics:
            return metricsResponse(200, kExpositionContentType, exposition);
        case MetricsRequest::MetricsHead:
            return metricsResponse(200, kExpositionContentType, exposition, true);
        case MetricsRequest::NotFound:
            return metricsResponse(404, kText, "Only /metrics is served here.\n");
        case MetricsRequest::MethodNotAllowed:
            return metricsResponse(405, kText, "Only GET and HEAD are served here.\n");
        case MetricsRequest::TooLarge:
            return metricsResponse(431, kText, "The request head is too large.\n");
        // A request that is still Incomplete when an answer is wanted gets the same 400 as a
        // malformed one.
        case MetricsRequest::Bad:
        case MetricsRequest::Incomplete:
            break;
    }
    return metricsResponse(400, kText, "Not an HTTP request.\n");
}

}  // namespace eval
