// The mapping from device control block to tty settings, as a pure function, and one check
// that an arbitrary speed really reaches a tty. This file uses the kernel's termios2 flags, so
// it must not include glibc's <termios.h>.
#include "posix/termios_mapping.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "posix/tty_device.h"
#include "pty_pair.h"

namespace {

using comm::Dcb;
using comm::posix::dcbToTermios;
using comm::posix::LineLevel;
using comm::posix::LineSettings;
using comm::posix::MappedDcb;

// The line the main window asks for: 9600 8N1, no flow control, DTR and RTS off.
Dcb windowDcb() {
    Dcb dcb;
    dcb.baudRate = 9600;
    // With the binary flag alone, the DTR and RTS control bits stay zero, which the mapping turns
    // into both lines being cleared.
    dcb.flags = comm::kDcbBinary;
    dcb.xonLim = 1024;
    dcb.xoffLim = 1024;
    dcb.byteSize = 8;
    dcb.parity = comm::kNoParity;
    dcb.stopBits = comm::kOneStopBit;
    dcb.xonChar = 17;
    dcb.xoffChar = 19;
    return dcb;
}

// A line left behind by a login shell and a previous program: cooked, 115200 7E2, hardware
// and software flow control, blocking reads.
LineSettings cookedLine() {
    // Sets the bits that a raw 8N1 line must not have, so a mapping that only adds its own bits
    // and forgets to clear old ones fails the tests that start from here.
    LineSettings s;
    s.iflag =
        ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | IXON | IXOFF | IXANY | IMAXBEL | INPCK;
    s.oflag = OPOST | ONLCR;
    s.lflag = ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | IEXTEN;
    s.cflag = B115200 | CS7 | PARENB | CSTOPB | CRTSCTS;
    s.cc[VMIN] = 1;
    s.cc[VTIME] = 5;
    s.ispeed = s.ospeed = 115200;
    return s;
}

MappedDcb mapped(const Dcb& dcb, const LineSettings& current = LineSettings{}) {
    MappedDcb out;
    // EXPECT is used because ASSERT cannot return from a function with a result. After a refusal
    // the test is marked failed but goes on with whatever is in out.
    EXPECT_EQ(dcbToTermios(dcb, current, out), 0);
    return out;
}

TEST(TermiosMapping, WindowSettingsTurnACookedLineIntoA9600RawLine) {
    const MappedDcb out = mapped(windowDcb(), cookedLine());
    const LineSettings& s = out.settings;
    // The mask includes the input speed field, which must be zero. The kernel then uses the output
    // speed for input as well.
    EXPECT_EQ(s.cflag & (CBAUD | CIBAUD), static_cast<std::uint32_t>(B9600));
    // Comparing the whole mask with CS8 proves both that CS7 was replaced and that the old parity,
    // second stop bit and hardware flow control are gone.
    EXPECT_EQ(s.cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS),
              static_cast<std::uint32_t>(CS8));
    // None of these three is set in the starting line, so the mapping has to add them: ignore
    // modem lines, enable the receiver, and drop the modem lines on the last close.
    EXPECT_EQ(s.cflag & (CLOCAL | CREAD | HUPCL),
              static_cast<std::uint32_t>(CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(s.iflag, 0u);
    // ONLCR may remain set, since it has no effect once OPOST is off.
    EXPECT_EQ(s.oflag & OPOST, 0u);
    EXPECT_EQ(s.lflag, 0u);
    // With both values at zero a raw read returns at once with whatever is there, possibly
    // nothing. The starting line had 1 and 5, which would block.
    EXPECT_EQ(s.cc[VMIN], 0);
    EXPECT_EQ(s.cc[VTIME], 0);
    EXPECT_EQ(s.cc[VSTART], 17);
    EXPECT_EQ(s.cc[VSTOP], 19);
    EXPECT_EQ(out.dtr, LineLevel::Clear);
    EXPECT_EQ(out.rts, LineLevel::Clear);
    EXPECT_FALSE(out.rtsToggle);
}

// BOTHER tells the kernel to take the rate from the numeric speed fields. So 57600 maps to B57600,
// while 14400 gives BOTHER with 14400 in both fields. The numeric fields must hold the rate in
// either case.
TEST(TermiosMapping, SpeedsUseTheKernelCodeWhereOneExistsAndTheExactRateOtherwise) {
    const struct {
        std::uint32_t rate;
        std::uint32_t code;
    } cases[] = {
        {110, B110},     {300, B300},      {1200, B1200},     {9600, B9600},
        {19200, B19200}, {57600, B57600},  {115200, B115200}, {14400, BOTHER},
        {56000, BOTHER}, {128000, BOTHER}, {256000, BOTHER},  {31250, BOTHER},
    };
    for (const auto& c : cases) {
        Dcb dcb = windowDcb();
        dcb.baudRate = c.rate;
        const LineSettings s = mapped(dcb, cookedLine()).settings;
        EXPECT_EQ(s.cflag & (CBAUD | CIBAUD), c.code) << c.rate;
        EXPECT_EQ(s.ospeed, c.rate);
        EXPECT_EQ(s.ispeed, c.rate);
    }
}

TEST(TermiosMapping, CharacterFormatAndFlowControlTable) {
    // The comparisons look at these bits alone. Each row starts from the 8N1 window settings and
    // changes just what its name says, so the rest of the expected value is that of a plain line.
    // Mark and space parity both need CMSPAR and differ in PARODD.
    const std::uint32_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const std::uint32_t input = INPCK | IXON | IXOFF;
    const struct {
        std::string name;
        std::function<void(Dcb&)> edit;
        std::uint32_t cflag;
        std::uint32_t iflag;
    } cases[] = {
        {"7 odd", [](Dcb& d) { d.byteSize = 7, d.parity = comm::kOddParity; },
         CS7 | PARENB | PARODD, 0},
        {"5 even", [](Dcb& d) { d.byteSize = 5, d.parity = comm::kEvenParity; }, CS5 | PARENB, 0},
        {"mark", [](Dcb& d) { d.parity = comm::kMarkParity; }, CS8 | PARENB | PARODD | CMSPAR, 0},
        {"space", [](Dcb& d) { d.parity = comm::kSpaceParity; }, CS8 | PARENB | CMSPAR, 0},
        {"6 two stop", [](Dcb& d) { d.byteSize = 6, d.stopBits = comm::kTwoStopBits; },
         CS6 | CSTOPB, 0},
        {"parity check", [](Dcb& d) { d.flags |= comm::kDcbParity; }, CS8, INPCK},
        {"cts out flow", [](Dcb& d) { d.flags |= comm::kDcbOutxCtsFlow; }, CS8 | CRTSCTS, 0},
        {"rts handshake", [](Dcb& d) { d.flags |= comm::kDcbRtsHandshake; }, CS8 | CRTSCTS, 0},
        {"xon/xoff out", [](Dcb& d) { d.flags |= comm::kDcbOutX; }, CS8, IXON},
        {"xon/xoff in", [](Dcb& d) { d.flags |= comm::kDcbInX; }, CS8, IXOFF},
        {"ignored extras",
         [](Dcb& d) {
             // These flags and characters are accepted without an error and must leave the checked
             // bits as they were.
             d.flags |= comm::kDcbNull | comm::kDcbErrorChar | comm::kDcbDsrSensitivity |
                        comm::kDcbTxContinueOnXoff;
             d.eofChar = 26;
             d.evtChar = 13;
         },
         CS8, 0},
    };
    for (const auto& c : cases) {
        Dcb dcb = windowDcb();
        c.edit(dcb);
        const LineSettings s = mapped(dcb, cookedLine()).settings;
        EXPECT_EQ(s.cflag & format, c.cflag) << c.name;
        EXPECT_EQ(s.iflag & input, c.iflag) << c.name;
    }
}

// With RTS handshake the driver moves the line itself, so the mapping answers Keep and nobody
// should force a level. Toggle also gives Keep, and rtsToggle is what tells the two apart. Plain
// enable flags give Set, and no flags give Clear.
TEST(TermiosMapping, OutputLinesFollowDtrAndRtsControl) {
    const struct {
        std::uint32_t flags;
        LineLevel dtr;
        LineLevel rts;
        bool toggle;
    } cases[] = {
        {0, LineLevel::Clear, LineLevel::Clear, false},
        {comm::kDcbDtrEnable | comm::kDcbRtsEnable, LineLevel::Set, LineLevel::Set, false},
        {comm::kDcbRtsHandshake, LineLevel::Clear, LineLevel::Keep, false},
        {comm::kDcbRtsToggle, LineLevel::Clear, LineLevel::Keep, true},
    };
    for (const auto& c : cases) {
        Dcb dcb = windowDcb();
        dcb.flags |= c.flags;
        const MappedDcb out = mapped(dcb);
        EXPECT_EQ(out.dtr, c.dtr) << c.flags;
        EXPECT_EQ(out.rts, c.rts) << c.flags;
        EXPECT_EQ(out.rtsToggle, c.toggle) << c.flags;
    }
}

// Every row must give EINVAL rather than a nearby setting, so a caller learns that the line cannot
// run as asked. For example, 1.5 stop bits are not rounded to 1 or 2.
TEST(TermiosMapping, SettingsWithoutATtyFormAreRefused) {
    const struct {
        std::string name;
        std::function<void(Dcb&)> edit;
    } cases[] = {
        {"4 data bits", [](Dcb& d) { d.byteSize = 4; }},
        {"9 data bits", [](Dcb& d) { d.byteSize = 9; }},
        {"unknown parity", [](Dcb& d) { d.parity = 5; }},
        {"1.5 stop bits", [](Dcb& d) { d.stopBits = comm::kOne5StopBits; }},
        {"unknown stop bits", [](Dcb& d) { d.stopBits = 3; }},
        {"speed 0", [](Dcb& d) { d.baudRate = 0; }},
        {"dtr handshake", [](Dcb& d) { d.flags |= comm::kDcbDtrHandshake; }},
        {"dsr out flow", [](Dcb& d) { d.flags |= comm::kDcbOutxDsrFlow; }},
        {"xon equals xoff", [](Dcb& d) { d.flags |= comm::kDcbInX, d.xoffChar = d.xonChar; }},
    };
    for (const auto& c : cases) {
        Dcb dcb = windowDcb();
        c.edit(dcb);
        MappedDcb out;
        EXPECT_EQ(dcbToTermios(dcb, cookedLine(), out), EINVAL) << c.name;
    }
    // Equal characters were refused above with the kDcbInX flag set. Here both are 17 but software
    // flow control is off, so they have no role and the block is accepted.
    Dcb equalCharsWithoutXonXoff = windowDcb();
    equalCharsWithoutXonXoff.xoffChar = equalCharsWithoutXonXoff.xonChar;
    MappedDcb out;
    EXPECT_EQ(dcbToTermios(equalCharsWithoutXonXoff, cookedLine(), out), 0);
}

TEST(TermiosMapping, AnArbitrarySpeedReachesTheTty) {
    posixtest::PtyPair pty;
    int error = 0;
    auto device = comm::posix::TtyDevice::open(pty.path(), error);
    ASSERT_TRUE(device) << error;
    Dcb dcb = windowDcb();
    // 31250 has no speed code of its own, so it can reach the terminal only through BOTHER and the
    // numeric fields.
    dcb.baudRate = 31250;
    ASSERT_EQ(device->writeDcb(dcb), 0);

    termios2 t{};
    // Settings belong to the terminal and not to a descriptor, so the test's own descriptor sees
    // what the device wrote through another one. TCGETS2 is used because its structure carries the
    // numeric rates.
    ASSERT_EQ(::ioctl(pty.terminal(), TCGETS2, &t), 0);
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_ospeed, 31250u);
    EXPECT_EQ(t.c_ispeed, 31250u);
}

}  // namespace
