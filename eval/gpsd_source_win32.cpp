// gpsd runs on Linux and its kin: on Windows --gps gpsd says it is not available.
#include <stdexcept>

#include "position_source.h"

namespace linktest {

std::string gpsdUnavailableReason() {
    return "--gps gpsd is not available on Windows; use --gps nmea:COMn";
}

std::unique_ptr<PositionSource> openGpsdSource(const eval::PositionSourceChoice&, comm::MainThread&,
                                               PositionSource::FixHandler,
                                               PositionSource::GoneHandler,
                                               std::chrono::milliseconds) {
    throw std::runtime_error(gpsdUnavailableReason());
}

}  // namespace linktest
