// The component's records in the Windows API's forms. The Dcb record has the fields and flag
// values of the Windows device control block, so the mapping is one to one except:
// - Dcb::flags packs the DCB's bit fields into one word, bit for bit in the DCB's order
//   (fBinary 0x0001 … fAbortOnError 0x4000); each is set field by field, never by copying
//   the word over the bit fields.
// - DCBlength, fDummy2, wReserved and wReserved1 have no counterpart: they keep what
//   GetCommState gave (DCBlength is set to the record's size).
// - QueueStatus::holdFlags packs COMSTAT's hold bits the same way, bit 0 fCtsHold, 1 fDsrHold,
//   2 fRlsdHold, 3 fXoffHold, 4 fXoffSent, 5 fEof, 6 fTxim.
// - CommTimeouts carries the five COMMTIMEOUTS fields under the same names.
#pragma once

#include "windows_api.h"

#include "comm/line_types.h"

namespace comm::win32 {

/// Writes `dcb` into `out`, which holds what GetCommState read.
void toWindowsDcb(const Dcb& dcb, DCB& out);
/// The inverse, for reading the device's settings back.
Dcb fromWindowsDcb(const DCB& dcb);

COMMTIMEOUTS toWindowsTimeouts(const CommTimeouts& timeouts);
std::uint32_t holdFlags(const COMSTAT& stat);

}  // namespace comm::win32
