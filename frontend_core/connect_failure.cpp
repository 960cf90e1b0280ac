/*
 * Turns a failed connection into a German explanation for the user. explain goes from the special
 * cases to the general one: no port at all, a network device, an error that is not about opening,
 * and last the operating system's code, sorted by classify.
 */
#include "connect_failure.h"

#include <algorithm>
#include <cctype>

#include "comm/comm_error.h"

namespace app {

namespace {

std::string portList(const std::vector<comm::PortInfo>& found) {
    std::string text;
    for (const comm::PortInfo& port : found)
        text += (text.empty() ? "" : ", ") + port.node;
    return text;
}

std::string missing(const std::string& device, const std::vector<comm::PortInfo>& found) {
    const std::string start = device + " gibt es nicht. ";
    if (found.empty())
        return start + "Es wurde keine serielle Schnittstelle gefunden.";
    return start + "Vorhandene Schnittstellen: " + portList(found) + ".";
}

}  // namespace

bool isNetworkDevice(const std::string& device) {
    constexpr std::string_view kScheme = "rfc2217://";
    if (device.size() < kScheme.size())
        return false;
    return std::equal(kScheme.begin(), kScheme.end(), device.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string ConnectFailureExplainer::explain(const std::exception& error,
                                             const ComPortChoice& choice,
                                             const std::vector<comm::PortInfo>& found) const {
    if (choice.source == ComPortChoice::Source::NoneFound) {
        return "Es wurde keine serielle Schnittstelle gefunden. " + portChoiceHint_;
    }
    // The cast gives null for any other exception type, which the check further down turns into
    // the plain reason.
    const auto* commError = dynamic_cast<const comm::CommError*>(&error);
    // Tested before the error kind, so a network device gets this text whatever exception arrived.
    if (isNetworkDevice(choice.device)) {
        return "Unter " + choice.device + " hat kein RFC-2217-Server geantwortet (" + error.what() +
               ").";
    }
    if (commError == nullptr || commError->kind() != comm::CommErrorKind::Open)
        return std::string("Grund: ") + error.what();
    switch (classify(commError->osError())) {
        case OpenFailure::AccessDenied:
            return accessDenied(choice.device);
        case OpenFailure::Busy:
            return busy(choice.device);
        case OpenFailure::Missing:
            return missing(choice.device, found);
        case OpenFailure::Other:
            break;
    }
    return std::string("Grund: ") + error.what();
}

}  // namespace app
