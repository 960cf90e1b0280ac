// The timeline window on plain Win32: the same window as the Qt front end's (lanes of the
// port's lines and bytes over time, live or paused, two cursors, the handshake measurements and
// counters beside it, CSV and PNG export) with the same texts. What it does lives in
// app::TimelineController; this window creates the controls, draws the scene with GDI into a
// buffer (no flicker), forwards the mouse and keys, and writes the PNG through WIC. Closing it
// hides it; the trace features keep it.
#pragma once

#include "win32_api.h"

#include <functional>
#include <memory>
#include <string>

#include "timeline_controller.h"

namespace win32app {

class TimelineWindow : private app::TimelineView {
  public:
    /// `session` outlives the window; `connected` tells whether the port is open.
    TimelineWindow(app::TraceSession& session, std::function<bool()> connected);
    ~TimelineWindow() override;
    TimelineWindow(const TimelineWindow&) = delete;
    TimelineWindow& operator=(const TimelineWindow&) = delete;

    /// Shows the window (in the middle of the screen the first time) and brings it to the front.
    void showAndRaise();
    HWND window() const { return window_; }

    /// Throw std::runtime_error when the file cannot be written.
    void exportCsv(const std::wstring& path);
    /// The canvas as it shows, at its size.
    void exportPng(const std::wstring& path);

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK canvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleCanvas(UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void buildPanel();
    void layout();
    void command(int id, int notification);
    void chooseAndExport(const char* title, const char* filter, const char* pattern,
                         const wchar_t* extension,
                         void (TimelineWindow::*exporter)(const std::wstring&));
    app::figures::Rect canvasArea() const;
    app::figures::Rect plot() const;
    void paintCanvas(HDC dc) const;
    void updateHint(int x, int y);
    void hide();

    // app::TimelineView
    void showPaused(bool paused) override;
    void setSpanText(const std::string& text) override;
    void setCursorText(const std::string& text) override;
    void setDataFromText(const std::string& text) override;
    void showMeasurements(const app::timeline_texts::MeasurementTexts& texts) override;
    void redraw() override;

    HWND window_ = nullptr;
    HWND canvas_ = nullptr;
    HWND tooltip_ = nullptr;
    std::wstring hint_;
    bool shownBefore_ = false;
    std::unique_ptr<app::TimelineController> controller_;
};

}  // namespace win32app
