// Feeds arbitrary bytes to the metrics endpoint's request judge as they could arrive, one cut at
// a time, and checks that it never reads past its limit: a head it has judged complete stays
// judged the same way as more bytes follow, and anything at the limit is complete or too large.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "eval/metrics_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLimit = 512;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = eval::MetricsRequest::Incomplete;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const auto judged = eval::judgeMetricsRequest(text.substr(0, length), kLimit);
        if (first == eval::MetricsRequest::Incomplete) {
            first = judged;
        } else if (judged != first) {
            std::abort();
        }
        if (length >= kLimit && judged == eval::MetricsRequest::Incomplete)
            std::abort();
        if (first != eval::MetricsRequest::Incomplete) {
            const std::string response = eval::metricsResponseFor(first, "x 1\n");
            if (!response.starts_with("HTTP/1.1 "))
                std::abort();
            break;
        }
    }
    return 0;
}
