// The main window's controls as Win32 child windows: their ids, and where each one's figures
// (frontend_core/window_figures.h) place it. A control inside the panel or a group sits at the
// sum of the origins, as in the Qt window, whose controls are nested. The window test reads the
// controls back by these ids.
#pragma once

#include "window_figures.h"

namespace win32app {

enum ControlId : int {
    kIdTransmitHeading = 101,
    kIdReceiveHeading,
    kIdTransmitPane,
    kIdReceivePane,
    kIdPortGroup,
    kIdCom1,
    kIdCom2,
    kIdConnectionGroup,
    kIdConnect,
    kIdDisconnect,
    kIdHandshakeGroup,
    kIdAuto,
    kIdHand,
    kIdRtsGroup,
    kIdRtsOff,
    kIdRtsOn,
    kIdRtsNote,
    kIdCtsGroup,
    kIdCtsOff,
    kIdCtsOn,
    kIdCtsNote,
    kIdWebAddress,
    kIdEndButton,
    kIdInfo,
    kIdStatusBar,
};

// Menu entries.
enum MenuId : int {
    kIdQuit = 201,
    kIdClearTransmit,
    kIdClearReceive,
    kIdBlankEntry,
    kIdHelp,
    kIdPortSettings,
    kIdLinkTest,
};

// The Options menu's entries of the trace, at its end (win32app/trace_features.h).
enum TraceMenuId : int {
    kIdTimeline = 221,
    kIdSessionLog,
};

// The timeline window's controls; the measurements' cells run by series, then column.
enum TimelineControlId : int {
    kIdTlPause = 601,
    kIdTlExportCsv,
    kIdTlExportPng,
    kIdTlSpan,
    kIdTlCanvas,
    kIdTlCursors,
    kIdTlDataFrom,
    kIdTlHint,
    kIdTlGroup,
    kIdTlCounters,
    kIdTlReset,
    kIdTlColumnNames = 620,  // one per column
    kIdTlSeriesNames = 630,  // one per series
    kIdTlCells = 640,        // series * 6 + column
};

// The link-test window's controls; each figure has a label and a value control.
enum LinkTestControlId : int {
    kIdLtSettingsGroup = 501,
    kIdLtRoleLabel,
    kIdLtRole,
    kIdLtLengthLabel,
    kIdLtLength,
    kIdLtLengthSpin,
    kIdLtLengthUnit,
    kIdLtCountLabel,
    kIdLtCount,
    kIdLtCountSpin,
    kIdLtContinuous,
    kIdLtPauseLabel,
    kIdLtPause,
    kIdLtPauseSpin,
    kIdLtPauseUnit,
    kIdLtTurnaroundLabel,
    kIdLtTurnaround,
    kIdLtTurnaroundSpin,
    kIdLtTurnaroundUnit,
    kIdLtAwaitEcho,
    kIdLtStart,
    kIdLtStop,
    kIdLtExport,
    kIdLtFiguresGroup,
    kIdLtPlot,
    kIdLtTable,
    kIdLtNote,
    kIdLtKeptNote,
    kIdLtFigureLabels = 550,  // one per figure, in eval::link_texts::kFigures' order
    kIdLtFigureValues = 570,
};

// The help window's controls.
enum HelpControlId : int {
    kIdHelpClose = 301,
    kIdHelpText,
    kIdHelpIssue,
    kIdHelpContact,
    kIdHelpContactLines,  // one per contact line, in their order
    kIdHelpHomePageCaption = kIdHelpContactLines + 6,
    kIdHelpHomePageUrl,
};

// The port dialog's controls, per port: its list of ports found and its field.
enum PortDialogId : int {
    kIdPortList1 = 401,
    kIdPortList2,
    kIdPortField1 = 411,
    kIdPortField2,
};

// Options › "Messreihen …" and the windows it opens: the run list, a stored run, a comparison,
// the note dialog.
enum RunArchiveControlId : int {
    kIdRunArchive = 260,  // the menu entry
    kIdRunArchiveFilterLabel = 601,
    kIdRunArchiveFilter,
    kIdRunArchiveList,
    kIdRunArchiveOpen,
    kIdRunArchiveEditNote,
    kIdRunArchiveDelete,
    kIdRunArchiveExport,
    kIdRunArchiveNote,
    kIdRunViewHeading = 621,
    kIdRunViewFiguresGroup,
    kIdRunViewPlot,
    kIdRunViewTable,
    kIdRunViewFigureLabels = 630,  // one per figure, in eval::link_texts::kFigures' order
    kIdRunViewFigureValues = 650,
    kIdRunComparisonTable = 671,
    kIdNoteDialogPrompt = 681,
    kIdNoteDialogField,
};
inline constexpr wchar_t kRunArchiveWindowClass[] = L"KL550RRunArchiveWindow";
inline constexpr wchar_t kRunViewWindowClass[] = L"KL550RRunViewWindow";
inline constexpr wchar_t kRunComparisonWindowClass[] = L"KL550RRunComparisonWindow";
inline constexpr wchar_t kNoteDialogClass[] = L"KL550RNoteDialog";

inline constexpr wchar_t kMainWindowClass[] = L"KL550RMainWindow";
inline constexpr wchar_t kHelpWindowClass[] = L"KL550RHelpWindow";
inline constexpr wchar_t kPortDialogClass[] = L"KL550RPortDialog";
// Our own entry of the Options menu, after its original two and a separator, as in the Qt window.
inline constexpr char kPortSettingsEntry[] = "&Schnittstellen …";
inline constexpr wchar_t kLinkTestWindowClass[] = L"KL550RLinkTestWindow";
inline constexpr wchar_t kTimelineWindowClass[] = L"KL550RTimelineWindow";
inline constexpr wchar_t kTimelineCanvasClass[] = L"KL550RTimelineCanvas";
inline constexpr wchar_t kTraceHostClass[] = L"KL550RTraceHost";

struct ControlFigure {
    int id;
    const app::figures::Placed* placed;
    // The origin of its parent in the Qt window, in client coordinates.
    int originX;
    int originY;

    app::figures::Rect clientRect() const {
        const app::figures::Rect& r = placed->geometry;
        return {originX + r.x, originY + r.y, r.width, r.height};
    }
};

namespace detail {
namespace fig = app::figures::main_window;
inline constexpr int kPanelX = fig::kPanel.geometry.x;
inline constexpr int kPanelY = fig::kPanel.geometry.y;
constexpr int groupX(const app::figures::Placed& group) {
    return kPanelX + group.geometry.x;
}
constexpr int groupY(const app::figures::Placed& group) {
    return kPanelY + group.geometry.y;
}
}  // namespace detail

inline constexpr ControlFigure kMainWindowControls[] = {
    {kIdTransmitHeading, &detail::fig::kTransmitHeading, 0, 0},
    {kIdReceiveHeading, &detail::fig::kReceiveHeading, 0, 0},
    {kIdTransmitPane, &detail::fig::kTransmitPane, 0, 0},
    {kIdReceivePane, &detail::fig::kReceivePane, 0, 0},
    {kIdCom1, &detail::fig::kCom1, detail::groupX(detail::fig::kPortGroup),
     detail::groupY(detail::fig::kPortGroup)},
    {kIdCom2, &detail::fig::kCom2, detail::groupX(detail::fig::kPortGroup),
     detail::groupY(detail::fig::kPortGroup)},
    {kIdConnect, &detail::fig::kConnect, detail::groupX(detail::fig::kConnectionGroup),
     detail::groupY(detail::fig::kConnectionGroup)},
    {kIdDisconnect, &detail::fig::kDisconnect, detail::groupX(detail::fig::kConnectionGroup),
     detail::groupY(detail::fig::kConnectionGroup)},
    {kIdAuto, &detail::fig::kAuto, detail::groupX(detail::fig::kHandshakeGroup),
     detail::groupY(detail::fig::kHandshakeGroup)},
    {kIdHand, &detail::fig::kHand, detail::groupX(detail::fig::kHandshakeGroup),
     detail::groupY(detail::fig::kHandshakeGroup)},
    {kIdRtsOff, &detail::fig::kRtsOff, detail::groupX(detail::fig::kRtsGroup),
     detail::groupY(detail::fig::kRtsGroup)},
    {kIdRtsOn, &detail::fig::kRtsOn, detail::groupX(detail::fig::kRtsGroup),
     detail::groupY(detail::fig::kRtsGroup)},
    {kIdRtsNote, &detail::fig::kRtsNote, detail::groupX(detail::fig::kRtsGroup),
     detail::groupY(detail::fig::kRtsGroup)},
    {kIdCtsOff, &detail::fig::kCtsOff, detail::groupX(detail::fig::kCtsGroup),
     detail::groupY(detail::fig::kCtsGroup)},
    {kIdCtsOn, &detail::fig::kCtsOn, detail::groupX(detail::fig::kCtsGroup),
     detail::groupY(detail::fig::kCtsGroup)},
    {kIdCtsNote, &detail::fig::kCtsNote, detail::groupX(detail::fig::kCtsGroup),
     detail::groupY(detail::fig::kCtsGroup)},
    {kIdPortGroup, &detail::fig::kPortGroup, detail::kPanelX, detail::kPanelY},
    {kIdConnectionGroup, &detail::fig::kConnectionGroup, detail::kPanelX, detail::kPanelY},
    {kIdHandshakeGroup, &detail::fig::kHandshakeGroup, detail::kPanelX, detail::kPanelY},
    {kIdRtsGroup, &detail::fig::kRtsGroup, detail::kPanelX, detail::kPanelY},
    {kIdCtsGroup, &detail::fig::kCtsGroup, detail::kPanelX, detail::kPanelY},
    {kIdWebAddress, &detail::fig::kWebAddress, detail::kPanelX, detail::kPanelY},
    {kIdEndButton, &detail::fig::kEndButton, detail::kPanelX, detail::kPanelY},
    {kIdInfo, &detail::fig::kInfo, detail::kPanelX, detail::kPanelY},
};

}  // namespace win32app
