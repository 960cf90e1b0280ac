// Writes a bitmap as a PNG file through the Windows Imaging Component, Windows' own encoder:
// no image library ships with the program.
#pragma once

#include "win32_api.h"

#include <string>

namespace win32app {

/// Writes `bitmap` (not selected into a DC) to `path`; throws std::runtime_error when it
/// cannot.
void savePng(HBITMAP bitmap, const std::wstring& path);

}  // namespace win32app
