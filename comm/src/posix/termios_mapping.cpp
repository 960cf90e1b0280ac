/*
 * Translates a Dcb into termios2 flags without touching a device, so each result depends only on
 * the Dcb and the current settings passed in. dcbToTermios starts from a raw copy of the current
 * settings, then applies speed, character format and flow control in turn, and the first error
 * ends the chain. Each step clears its own bits before setting new ones, so nothing of the earlier
 * configuration mixes in and bits no step owns carry over.
 */
#include "termios_mapping.h"

// The kernel's own flag values, matching the termios2 record that LineSettings copies.
#include <asm/termbits.h>

#include <cerrno>
#include <utility>

namespace comm::posix {

// VSTART, VSTOP, VMIN and VTIME index this array, so a platform whose kernel record has another
// length must stop the build here.
static_assert(LineSettings::kControlChars == NCCS);

namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A linear search over the table: 9600 gives B9600, while 14400 is not listed and gives BOTHER,
// which makes the kernel read the number in ospeed.
std::uint32_t speedCode(std::uint32_t rate) {
    for (const auto& [bitsPerSecond, code] : kSpeedCodes) {
        if (bitsPerSecond == rate)
            return code;
    }
    return BOTHER;
}

int mapSpeed(std::uint32_t rate, LineSettings& s) {
    if (rate == 0)
        return EINVAL;
    // A zero input-speed field makes the input speed follow the output speed.
    s.cflag = (s.cflag & ~(CBAUD | CIBAUD)) | speedCode(rate);
    // The exact rate is stored even when a fixed code exists, because the device later compares
    // ospeed with what the driver reports back.
    s.ispeed = rate;
    s.ospeed = rate;
    return 0;
}

// Indexed by Dcb::byteSize - 5 and by Dcb::parity.
constexpr std::uint32_t kCharacterSizes[] = {CS5, CS6, CS7, CS8};
// The order must follow the parity values up to kSpaceParity, the bound mapFormat checks. Parity 2
// with byteSize 7 picks PARENB and CS7, which is 7 bits with even parity.
constexpr std::uint32_t kParities[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                       PARENB | CMSPAR};

int mapFormat(const Dcb& dcb, LineSettings& s) {
    // These checks also keep both table lookups below inside their arrays.
    if (dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > kSpaceParity)
        return EINVAL;
    if (dcb.stopBits != kOneStopBit && dcb.stopBits != kTwoStopBits)
        return EINVAL;
    s.cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    s.cflag |= kCharacterSizes[dcb.byteSize - 5] | kParities[dcb.parity];
    if (dcb.stopBits == kTwoStopBits)
        s.cflag |= CSTOPB;
    if (dcb.flags & kDcbParity)
        s.iflag |= INPCK;
    else
        s.iflag &= ~INPCK;
    return 0;
}

int mapFlowControl(const Dcb& dcb, MappedDcb& out) {
    LineSettings& s = out.settings;
    const std::uint32_t rtsControl = dcb.flags & kDcbRtsControlMask;
    const std::uint32_t dtrControl = dcb.flags & kDcbDtrControlMask;
    const bool outX = (dcb.flags & kDcbOutX) != 0;
    const bool inX = (dcb.flags & kDcbInX) != 0;
    if (dcb.flags & kDcbOutxDsrFlow)
        return EINVAL;
    // Equal characters pass while both directions are off, so a zeroed Dcb without software flow
    // control is accepted.
    if ((outX || inX) && dcb.xonChar == dcb.xoffChar)
        return EINVAL;

    s.cflag &= ~CRTSCTS;
    if ((dcb.flags & kDcbOutxCtsFlow) || rtsControl == kDcbRtsHandshake)
        s.cflag |= CRTSCTS;
    // IXANY is cleared as well, so that with IXON only the XON character restarts stopped output,
    // not just any received byte.
    s.iflag &= ~(IXON | IXOFF | IXANY);
    if (outX)
        s.iflag |= IXON;
    if (inX)
        s.iflag |= IXOFF;
    s.cc[VSTART] = dcb.xonChar;
    s.cc[VSTOP] = dcb.xoffChar;

    if (dtrControl != 0 && dtrControl != kDcbDtrEnable)
        return EINVAL;
    out.dtr = dtrControl == kDcbDtrEnable ? LineLevel::Set : LineLevel::Clear;
    // Under handshake and toggle the kernel drives RTS itself.
    if (rtsControl == 0)
        out.rts = LineLevel::Clear;
    else if (rtsControl == kDcbRtsEnable)
        out.rts = LineLevel::Set;
    out.rtsToggle = rtsControl == kDcbRtsToggle;
    return 0;
}

}  // namespace

LineSettings rawLine(const LineSettings& current) {
    LineSettings s = current;
    s.iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                 IMAXBEL | IUTF8);
    s.oflag &= ~OPOST;
    s.lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG |
                 IEXTEN | XCASE | TOSTOP);
    s.cflag |= CLOCAL | CREAD | HUPCL;
    // With both at zero a read returns at once with whatever is queued, possibly nothing.
    s.cc[VMIN] = 0;
    s.cc[VTIME] = 0;
    return s;
}

int dcbToTermios(const Dcb& dcb, const LineSettings& current, MappedDcb& out) {
    // The reset puts dtr and rts back to Keep, which mapFlowControl relies on when it leaves rts
    // unassigned for handshake and toggle.
    out = MappedDcb{};
    out.settings = rawLine(current);
    if (int error = mapSpeed(dcb.baudRate, out.settings))
        return error;
    if (int error = mapFormat(dcb, out.settings))
        return error;
    return mapFlowControl(dcb, out);
}

}  // namespace comm::posix
