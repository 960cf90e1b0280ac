// Draws the timeline with GDI, as the Qt face draws it with QPainter: one row per lane, an
// axis of wall-clock times and the two cursors, column by column (frontend_core's scene says
// what and where), so a frame costs the same for a hundred events or a million.
#pragma once

#include "win32_api.h"

#include "timeline_scene.h"

namespace win32app {

/// Paints `scene` into `area` of `dc` (every pixel of it).
void paintTimeline(HDC dc, app::figures::Rect area, const app::TimelineScene& scene);

/// The font the timeline writes with.
HFONT timelineFont();

}  // namespace win32app
