// The little HTTP the metrics endpoint speaks: it judges a request head as it arrives and
// writes whole responses, one request per connection. Pure text handling, apart from any socket,
// so that every OS's listener shares it and a fuzzer can reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace eval {

enum class MetricsRequest : std::uint8_t {
    Incomplete,        // the head has not ended yet: read on
    Metrics,           // GET /metrics (a query string is ignored)
    MetricsHead,       // HEAD /metrics: the headers without the body
    NotFound,          // any other path: nothing else is served
    MethodNotAllowed,  // a method other than GET or HEAD
    Bad,               // not an HTTP/1.x request line
    TooLarge,          // the head has reached `limit` bytes without ending
};

/// What the bytes received so far on a connection ask for. `limit` caps the head's size.
MetricsRequest judgeMetricsRequest(std::string_view received, std::size_t limit);

/// A whole HTTP/1.1 response that closes the connection: status line, Content-Type,
/// Content-Length, then `body` unless `headOnly`.
std::string metricsResponse(int status, std::string_view contentType, std::string_view body,
                            bool headOnly = false);

/// The response for a judged, complete request; `exposition` is the metrics text (used for
/// Metrics and MetricsHead only).
std::string metricsResponseFor(MetricsRequest request, std::string_view exposition);

/// The Content-Type of the text exposition format.
inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

}  // namespace eval
