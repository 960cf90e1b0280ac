#include "rfc2217/endpoint.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "tcp_socket.h"

namespace comm::rfc2217 {

namespace {

constexpr std::string_view kScheme = "rfc2217://";
constexpr std::size_t kQuotedLength = 32;

// The result is false in every case, so a check can record its failure and leave in a single
// return statement.
bool fail(OpenFailure& failure, int error, std::string reason) {
    failure = {error, std::move(reason)};
    return false;
}

bool invalid(OpenFailure& failure, std::string reason) {
    return fail(failure, EINVAL, std::move(reason));
}

// A piece of the name for a message: short, and without control characters.
std::string quoted(std::string_view text) {
    std::string out = "'";
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // replaced like control characters.
    for (const char c : text.substr(0, kQuotedLength))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (text.size() > kQuotedLength)
        out += "...";
    return out + "'";
}

bool isHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool parseHost(std::string_view host, bool bracketed, Endpoint& endpoint, OpenFailure& failure) {
    if (host.empty())
        return invalid(failure, "No host name");
    if (host.size() > kMaxHostLength)
        return invalid(failure,
                       "Host name longer than " + std::to_string(kMaxHostLength) + " characters");
    if (bracketed) {
        // The colons of an IPv6 address would fail the character test below, so a bracketed host
        // is judged by the literal check instead.
        if (!net::isIpv6Literal(std::string(host)))
            return invalid(failure, "Not an IPv6 address between the brackets");
    } else if (!std::all_of(host.begin(), host.end(), isHostNameChar)) {
        return invalid(failure,
                       "Host name with characters other than letters, digits, '-', "
                       "'.' and '_'");
    }
    endpoint.host = std::string(host);
    return true;
}

bool parsePort(std::string_view text, Endpoint& endpoint, OpenFailure& failure) {
    if (text.empty())
        return invalid(failure, "No port number");
    // Text such as "abc" or "-1" stops here; from_chars would consume none of it, and the message
    // below would then speak of text after a number that is not there.
    if (text.front() < '0' || text.front() > '9')
        return invalid(failure, "Port number is not a number");
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool allDigits =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "80x" ends here with 'x' quoted. "70000" and "99999999999" pass on to the range check, the
    // second because from_chars reads past all the digits even when the value overflows and
    // reports that in ec.
    if (!allDigits && end != text.data() + text.size())
        return invalid(failure,
                       "Unexpected text after the port number: " +
                           quoted(text.substr(static_cast<std::size_t>(end - text.data()))));
    if (ec != std::errc() || value == 0 || value > 65535)
        return invalid(failure, "Port number out of range (1 to 65535)");
    endpoint.port = static_cast<std::uint16_t>(value);
    return true;
}

bool parseMilliseconds(std::string_view key, std::string_view text,
                       std::chrono::milliseconds& value, OpenFailure& failure) {
    long long count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be the number: "1e3" parses as 1 but stops at the 'e' and is refused, as
    // are "0" and "60001" by the limits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || count < 1 ||
        count > kMaxOpenTimeout.count())
        return invalid(failure, "Option " + std::string(key) +
                                    " needs a number of milliseconds from 1 to " +
                                    std::to_string(kMaxOpenTimeout.count()));
    value = std::chrono::milliseconds(count);
    return true;
}

bool parseOption(std::string_view option, Endpoint& endpoint, OpenFailure& failure) {
    const auto equals = option.find('=');
    // Catches a bare '?', a doubled or trailing '&', and "=5", which has a value but no key.
    if (option.empty() || equals == 0)
        return invalid(failure, "Empty option after '?' or '&'");
    if (equals == std::string_view::npos)
        return invalid(failure, "Option without a value: " + quoted(option));
    const std::string_view key = option.substr(0, equals);
    const std::string_view value = option.substr(equals + 1);
    if (key == "timeout")
        return parseMilliseconds(key, value, endpoint.negotiationTimeout, failure);
    if (key == "connect_timeout")
        return parseMilliseconds(key, value, endpoint.connectTimeout, failure);
    return invalid(failure, "Unknown option " + quoted(key) + " (known: timeout, connect_timeout)");
}

// Takes one option per round. With "timeout=500&connect_timeout=3000" the first round stores 500
// and drops the text through the '&'; the second finds no '&' and is the last. A repeated key
// overwrites the earlier value, and options stored before a bad one stay in the endpoint.
bool parseQuery(std::string_view query, Endpoint& endpoint, OpenFailure& failure) {
    for (;;) {
        const auto amp = query.find('&');
        if (!parseOption(query.substr(0, amp), endpoint, failure))
            return false;
        if (amp == std::string_view::npos)
            return true;
        query.remove_prefix(amp + 1);
    }
}

// Translates the lookup's outcome into an errno value and a sentence. Its result is false even for
// None, which connectTcp() passes in when the address list is empty.
bool lookupFailed(const net::Lookup& lookup, OpenFailure& failure) {
    switch (lookup.failure) {
        case net::LookupFailure::None:  // a lookup without a single address
        case net::LookupFailure::NotFound:
            return fail(failure, ENXIO, "Host name not found");
        case net::LookupFailure::TryLater:
            return fail(failure, EAGAIN,
                        "Host name lookup failed for now (no answer from the "
                        "name server)");
        case net::LookupFailure::System:
            return fail(failure, lookup.error,
                        "Host name lookup failed: " + net::errorText(lookup.error));
        case net::LookupFailure::OutOfMemory:
            return fail(failure, ENOMEM, "Host name lookup failed: out of memory");
        case net::LookupFailure::Other:
            break;
    }
    return fail(failure, EIO, "Host name lookup failed: " + lookup.detail);
}

}  // namespace

// The size test must come first, as std::equal reads as many characters of the name as the scheme
// has. Only the name's letters are lowered, so kScheme has to stay in lower case.
bool isRfc2217Name(std::string_view name) {
    return name.size() >= kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), name.begin(), [](char wanted, char c) {
               return wanted == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
           });
}

bool parseEndpoint(std::string_view url, Endpoint& endpoint, OpenFailure& failure) {
    if (!isRfc2217Name(url))
        return invalid(failure, "Not an rfc2217:// name");
    std::string_view rest = url.substr(kScheme.size());
    std::string_view query;
    // Splitting here first keeps a ':' or ']' inside the query from being taken for part of the
    // host or port.
    const auto question = rest.find('?');
    const bool hasQuery = question != std::string_view::npos;
    if (hasQuery) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    std::string_view host;
    const bool bracketed = rest.starts_with('[');
    if (bracketed) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return invalid(failure, "Missing ']' after the IPv6 address");
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        // With two colons and no brackets, it could not be told where the address ends and the
        // port begins.
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos)
            return invalid(failure, "An IPv6 address must be written in brackets");
        host = rest.substr(0, colon);
        // The colon stays in front of the port for the check below; with no colon the rest becomes
        // empty, which is reported there as a missing port.
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
    }
    if (!parseHost(host, bracketed, endpoint, failure))
        return false;
    if (!rest.starts_with(':'))
        return invalid(failure, rest.empty() ? "No port number"
                                             : "Unexpected text after the host: " + quoted(rest));
    if (!parsePort(rest.substr(1), endpoint, failure))
        return false;
    // hasQuery tells a name without '?' from one that ends in it: the first is complete, the
    // second has an empty query that parseQuery() refuses.
    return !hasQuery || parseQuery(query, endpoint, failure);
}

bool connectTcp(const Endpoint& endpoint, net::TcpSocket& socket, OpenFailure& failure) {
    const auto deadline = std::chrono::steady_clock::now() + endpoint.connectTimeout;
    const net::Lookup lookup = net::lookUp(endpoint.host, endpoint.port);
    if (lookup.failure != net::LookupFailure::None || lookup.addresses.empty())
        return lookupFailed(lookup, failure);
    int error = ENXIO;
    for (const net::SocketAddress& address : lookup.addresses) {
        error = socket.connect(address, deadline);
        if (error == 0)
            return true;
        // All addresses share one deadline, so after a timeout no time is left for the next one.
        // Other errors, such as a refused connection, move on to the next address, and the last
        // one's error is reported.
        if (error == ETIMEDOUT)
            return fail(
                failure, error,
                "No connection within " + std::to_string(endpoint.connectTimeout.count()) + " ms");
    }
    return fail(failure, error, net::errorText(error));
}

}  // namespace comm::rfc2217
