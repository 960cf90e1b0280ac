// A GPS receiver on a serial port: its NMEA sentences read through comm::SerialPort, whose
// events arrive on the main thread like the link test's own port's.
#include <array>
#include <stdexcept>

#include "comm/serial_port.h"
#include "eval/nmea_parser.h"
#include "position_source.h"

namespace linktest {
namespace {

comm::Baudrate tableRate(std::uint32_t baud) {
    for (auto rate : {comm::Baudrate::Br1200, comm::Baudrate::Br2400, comm::Baudrate::Br4800,
                      comm::Baudrate::Br9600, comm::Baudrate::Br19200, comm::Baudrate::Br38400,
                      comm::Baudrate::Br57600, comm::Baudrate::Br115200}) {
        if (comm::baudrateValue(rate) == baud)
            return rate;
    }
    return comm::Baudrate::User;
}

class NmeaSerialSource : public PositionSource {
  public:
    NmeaSerialSource(const eval::PositionSourceChoice& choice, comm::MainThread& mainThread,
                     FixHandler onFix, GoneHandler onGone)
        : port_(mainThread), parser_(std::move(onFix)), onGone_(std::move(onGone)) {
        port_.setDeviceName(choice.device);
        const comm::Baudrate rate = tableRate(choice.baud);
        port_.setBaudrate(rate);
        if (rate == comm::Baudrate::User)
            port_.setUserBaudrate(static_cast<std::int32_t>(choice.baud));
        port_.setMonitorEvents({comm::LineEvent::RxChar});
        port_.onRxChar([this](comm::SerialPort&, std::int32_t) { readAll(); });
        port_.onDeviceLost([this, device = choice.device](comm::SerialPort&) {
            if (gone_)
                return;
            gone_ = true;
            onGone_("the GPS receiver on " + device + " is gone");
        });
        port_.openPort();
    }
    ~NmeaSerialSource() override {
        try {
            port_.closePort();
        } catch (...) {
            // closing never matters more than going on
        }
    }

    std::string counts() const override {
        return "NMEA: " + std::to_string(parser_.goodSentences()) + " sentences, " +
               std::to_string(parser_.badSentences()) + " skipped";
    }

  private:
    // A read that fails is the device going away, which onDeviceLost reports; it must not
    // reach the main thread's error reports, which would end the link test itself.
    void readAll() {
        std::array<std::uint8_t, 512> buffer;
        for (;;) {
            std::int32_t count = 0;
            try {
                count = port_.readBytes(buffer);
            } catch (const std::exception&) {
                return;
            }
            if (count <= 0)
                return;
            parser_.feed(std::span(buffer).first(static_cast<std::size_t>(count)),
                         eval::LinkClock::now());
        }
    }

    comm::SerialPort port_;
    eval::NmeaParser parser_;
    GoneHandler onGone_;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<PositionSource> openPositionSource(const eval::PositionSourceChoice& choice,
                                                   comm::MainThread& mainThread,
                                                   PositionSource::FixHandler onFix,
                                                   PositionSource::GoneHandler onGone) {
    if (choice.kind == eval::PositionSourceChoice::Kind::Gpsd)
        return openGpsdSource(choice, mainThread, std::move(onFix), std::move(onGone));
    return std::make_unique<NmeaSerialSource>(choice, mainThread, std::move(onFix),
                                              std::move(onGone));
}

}  // namespace linktest
