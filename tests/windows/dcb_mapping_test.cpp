// The Dcb record in the Windows DCB: every flag reaches its own bit field and comes back, the
// fields without a counterpart keep what the driver gave.
#include <gtest/gtest.h>

#include "win32/dcb_mapping.h"

namespace {

using namespace comm;
using namespace comm::win32;

// Checks the conversions between the Dcb record and the Windows DCB, and the packing of COMSTAT
// hold bits by holdFlags. The kFlags table pairs a flag with a function that reads its bit field,
// since a bit field cannot be reached through a pointer. The single-flag test walks that table,
// and setFieldCount sums it to notice a flag that lands in a second field. DTR and RTS control
// hold modes instead of single bits, so they stay out of the table and have their own test.
struct FlagCase {
    std::uint32_t flag;
    const char* field;
    DWORD (*read)(const DCB&);
};

const FlagCase kFlags[] = {
    {kDcbBinary, "fBinary", [](const DCB& d) -> DWORD { return d.fBinary; }},
    {kDcbParity, "fParity", [](const DCB& d) -> DWORD { return d.fParity; }},
    {kDcbOutxCtsFlow, "fOutxCtsFlow", [](const DCB& d) -> DWORD { return d.fOutxCtsFlow; }},
    {kDcbOutxDsrFlow, "fOutxDsrFlow", [](const DCB& d) -> DWORD { return d.fOutxDsrFlow; }},
    {kDcbDsrSensitivity, "fDsrSensitivity",
     [](const DCB& d) -> DWORD { return d.fDsrSensitivity; }},
    {kDcbTxContinueOnXoff, "fTXContinueOnXoff",
     [](const DCB& d) -> DWORD { return d.fTXContinueOnXoff; }},
    {kDcbOutX, "fOutX", [](const DCB& d) -> DWORD { return d.fOutX; }},
    {kDcbInX, "fInX", [](const DCB& d) -> DWORD { return d.fInX; }},
    {kDcbErrorChar, "fErrorChar", [](const DCB& d) -> DWORD { return d.fErrorChar; }},
    {kDcbNull, "fNull", [](const DCB& d) -> DWORD { return d.fNull; }},
    {kDcbAbortOnError, "fAbortOnError", [](const DCB& d) -> DWORD { return d.fAbortOnError; }},
};

// The fields in the table are one bit wide, so the sum is the number of fields set: fOutX and fInX
// together give 2. DTR and RTS control are not counted.
DWORD setFieldCount(const DCB& dcb) {
    DWORD count = 0;
    for (const FlagCase& c : kFlags)
        count += c.read(dcb);
    return count;
}

TEST(DcbMapping, EachFlagSetsExactlyItsOwnBitField) {
    for (const FlagCase& c : kFlags) {
        DCB out{};
        Dcb dcb;
        dcb.flags = c.flag;
        toWindowsDcb(dcb, out);
        EXPECT_EQ(c.read(out), 1u) << c.field;
        // With the flag's own field at 1, a total of 1 leaves the others in the table at 0.
        EXPECT_EQ(setFieldCount(out), 1u) << c.field;
        EXPECT_EQ(out.fDtrControl, 0u) << c.field;
        EXPECT_EQ(out.fRtsControl, 0u) << c.field;
    }
}

TEST(DcbMapping, LineControlModesTakeTheTwoBitFields) {
    const struct {
        std::uint32_t flags;
        DWORD dtr, rts;
    } cases[] = {
        {kDcbDtrEnable, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {kDcbDtrHandshake, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
        {kDcbRtsEnable, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {kDcbRtsHandshake, DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE},
        {kDcbRtsToggle | kDcbDtrEnable, DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE},
    };
    for (const auto& c : cases) {
        DCB out{};
        Dcb dcb;
        dcb.flags = c.flags;
        toWindowsDcb(dcb, out);
        EXPECT_EQ(out.fDtrControl, c.dtr) << c.flags;
        EXPECT_EQ(out.fRtsControl, c.rts) << c.flags;
        // A line control mode must not spill into the one-bit fields.
        EXPECT_EQ(setFieldCount(out), 0u) << c.flags;
    }
}

TEST(DcbMapping, EveryFieldGoesThereAndBack) {
    Dcb dcb;
    dcb.baudRate = 19200;
    dcb.flags = kDcbBinary | kDcbParity | kDcbOutxCtsFlow | kDcbDtrHandshake | kDcbInX | kDcbNull |
                kDcbRtsToggle;
    dcb.xonLim = 2048;
    dcb.xoffLim = 512;
    dcb.byteSize = 7;
    dcb.parity = kEvenParity;
    dcb.stopBits = kTwoStopBits;
    dcb.xonChar = 0x11;
    dcb.xoffChar = 0x13;
    dcb.errorChar = 0xFE;
    dcb.eofChar = 0x1A;
    dcb.evtChar = 0x0D;
    DCB out{};
    toWindowsDcb(dcb, out);
    // Single fields are checked before the way back, because two fields swapped in both directions
    // would cancel out in the round trip.
    EXPECT_EQ(out.BaudRate, 19200u);
    EXPECT_EQ(out.ByteSize, 7);
    EXPECT_EQ(out.Parity, EVENPARITY);
    EXPECT_EQ(out.StopBits, TWOSTOPBITS);
    // ErrorChar is a char; where char is signed, 0xFE reads as -2, hence the cast.
    EXPECT_EQ(static_cast<std::uint8_t>(out.ErrorChar), 0xFE);
    EXPECT_EQ(fromWindowsDcb(out), dcb);
}

TEST(DcbMapping, FieldsWithoutCounterpartKeepWhatTheDriverGave) {
    DCB out{};
    // Nonzero values are put in first, so a conversion that cleared the whole structure would fail
    // here.
    out.fDummy2 = 0x1234;
    out.wReserved = 7;
    out.wReserved1 = 9;
    toWindowsDcb(Dcb{}, out);
    EXPECT_EQ(out.DCBlength, sizeof(DCB));
    EXPECT_EQ(out.fDummy2, 0x1234u);
    EXPECT_EQ(out.wReserved, 7);
    EXPECT_EQ(out.wReserved1, 9);
}

TEST(DcbMapping, HoldFlagsKeepTheComstatOrder) {
    COMSTAT stat{};
    stat.fCtsHold = 1;
    stat.fXoffSent = 1;
    stat.fTxim = 1;
    // Bits follow the order of the COMSTAT fields: fCtsHold is bit 0, fXoffSent bit 4 and fTxim
    // bit 6, together 0x51.
    EXPECT_EQ(holdFlags(stat), 0x01u | 0x10u | 0x40u);
}

}  // namespace
