// The Windows part of the explanations: GetLastError values of opening a COM port. Windows
// says "access denied" for a port another program has open, so that is the busy case; it has
// no group to name, so the texts are the Linux ones without the system's details.
#include <windows.h>

#include "connect_failure.h"

namespace app {

ConnectFailureExplainer::ConnectFailureExplainer(std::string procRoot, std::string userName,
                                                 std::string portChoiceHint)
    : procRoot_(std::move(procRoot)),
      userName_(std::move(userName)),
      portChoiceHint_(std::move(portChoiceHint)) {}

ConnectFailureExplainer::OpenFailure ConnectFailureExplainer::classify(int osError) {
    switch (osError) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenFailure::Busy;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
            return OpenFailure::Missing;
        default:
            return OpenFailure::Other;
    }
}

std::string ConnectFailureExplainer::accessDenied(const std::string& device) const {
    return "Keine Berechtigung für " + device + ".";
}

std::string ConnectFailureExplainer::busy(const std::string& device) const {
    return device + " wird von einem anderen Programm benutzt.";
}

}  // namespace app
