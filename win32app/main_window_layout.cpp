/*
 * Creates the main window's child controls, status bar, hover hints and menu, and paints the parts
 * that are not controls. buildMainWindow runs the build steps in order and gathers in
 * MainWindowControls the handles that are needed later. Positions and most texts come from the
 * figure tables, looked up by control id, and pass through scaled() where this code places things
 * itself. After the build, showStatusNote changes the status bar and its hint together, while
 * paintMainWindow, drawEndButton and textColorOf supply the drawing and the colours.
 */
#include "main_window_layout.h"

#include "win32_api.h"

#include <cwchar>

#include "control_ids.h"
#include "eval/link_test_texts.h"
#include "run_archive_model.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace figures = app::figures;
namespace fig = app::figures::main_window;

// A linear search of the figure table. An id that is not in it gets the first entry, so the
// returned reference is valid but the control would land on the first control's place.
const ControlFigure& figureOf(int id) {
    for (const ControlFigure& control : kMainWindowControls) {
        if (control.id == id)
            return control;
    }
    return kMainWindowControls[0];
}

// The second button of each radio pair; every other control starts a group of its own, so that
// the arrow keys move only within a pair.
bool isSecondOfPair(int id) {
    return id == kIdCom2 || id == kIdDisconnect || id == kIdHand || id == kIdRtsOn ||
           id == kIdCtsOn;
}

// Takes the place from the figure table and the text from the caller. WS_GROUP is added here for
// everything but the second button of a pair, so a new radio pair must be entered in
// isSecondOfPair, or the arrow keys would not move between its two buttons.
HWND make(HWND window, int id, const wchar_t* className, DWORD style, const figures::Font& font,
          const std::string& text) {
    const ControlFigure& control = figureOf(id);
    HWND made =
        createControl(window, className, widen(text), style | (isSecondOfPair(id) ? 0 : WS_GROUP),
                      control.clientRect(), id, font);
    // The window's colours on radio buttons and group boxes: visual styles would draw their
    // text in the theme's colour.
    if (className == std::wstring(L"BUTTON") && (style & BS_TYPEMASK) != BS_OWNERDRAW)
        ::SetWindowTheme(made, L"", L"");
    return made;
}

// The CTS indicator only shows the line: it takes no click and never the focus, and stays
// drawn in its colours (a disabled button would be grey, and CTS is the one live signal).
LRESULT CALLBACK displayOnlyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR /*id*/, DWORD_PTR /*data*/) {
    // Mouse, key and focus messages end here, before the button's own procedure can react to them
    // with a pressed look, a focus frame or a click.
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_SETFOCUS ||
        (message >= WM_KEYFIRST && message <= WM_KEYLAST))
        return 0;
    // HTTRANSPARENT makes Windows look for another window of this thread under the pointer, so the
    // mouse acts as if the indicator were not there.
    if (message == WM_NCHITTEST)
        return HTTRANSPARENT;
    // The button handles the message first: it sets WS_TABSTOP while it processes BM_SETCHECK, so
    // clearing the bit beforehand would have no effect.
    const LRESULT result = ::DefSubclassProc(control, message, wParam, lParam);
    // Checking a radio button makes it a Tab stop; this one is none.
    if (message == BM_SETCHECK)
        ::SetWindowLongPtrW(control, GWL_STYLE,
                            ::GetWindowLongPtrW(control, GWL_STYLE) & ~LONG_PTR(WS_TABSTOP));
    return result;
}

// For controls whose text is in the figure table. It follows the entry's `placed` pointer, which
// must therefore be set; the panes and the web address pass their own text to the other overload
// instead.
HWND make(HWND window, int id, const wchar_t* className, DWORD style, const figures::Font& font) {
    return make(window, id, className, style, font, figureOf(id).placed->text);
}

// BS_RADIOBUTTON, not the automatic kind: a click notifies the window but moves no mark, so the
// mark changes only when BM_SETCHECK is sent. WS_CLIPSIBLINGS keeps overlapping siblings from
// painting over each other, which the buttons inside a group box rely on.
constexpr DWORD kRadio = BS_RADIOBUTTON | WS_CLIPSIBLINGS;
constexpr DWORD kGroup = BS_GROUPBOX | WS_CLIPSIBLINGS;

// Runs before the panel, and Tab follows the order of creation, so the panes come ahead of the
// buttons.
void buildPanes(HWND window, MainWindowControls& controls) {
    make(window, kIdTransmitHeading, L"STATIC", SS_LEFT, figures::kHeadingFont);
    make(window, kIdReceiveHeading, L"STATIC", SS_LEFT, figures::kHeadingFont);
    // Both panes start disabled. ES_READONLY blocks the user's typing into the control, while text
    // can still be put in with messages such as EM_REPLACESEL.
    const DWORD pane = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER |
                       WS_DISABLED | WS_TABSTOP;
    // The transmit pane wraps its lines at its width (a horizontal scroll bar would turn the
    // wrapping off); the receive pane scrolls sideways.
    controls.transmitPane = make(window, kIdTransmitPane, L"EDIT", pane, figures::kPaneFont, "");
    controls.receivePane = make(window, kIdReceivePane, L"EDIT", pane | WS_HSCROLL | ES_AUTOHSCROLL,
                                figures::kPaneFont, "");
}

// Order matters twice here: siblings created earlier lie on top, and Tab visits controls in the
// order they were made. The marks set at the end are Auto, RTS off and CTS on; the COM and
// connection pairs start with no mark.
void buildPanel(HWND window, const std::string& homePageHost, MainWindowControls& controls) {
    // The buttons first: a group box drawn over them would hide them.
    make(window, kIdCom1, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    make(window, kIdCom2, L"BUTTON", kRadio, figures::kRadioFont);
    make(window, kIdConnect, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    HWND disconnect = make(window, kIdDisconnect, L"BUTTON", kRadio, figures::kRadioFont);
    ::SendMessageW(
        disconnect, WM_SETFONT,
        reinterpret_cast<WPARAM>(fontFor({"Arial", figures::kRadioFont.pixelSize, true})), FALSE);
    make(window, kIdAuto, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, figures::kRadioFont);
    make(window, kIdHand, L"BUTTON", kRadio, figures::kRadioFont);
    make(window, kIdRtsOff, L"BUTTON", kRadio | WS_GROUP | WS_TABSTOP | WS_DISABLED,
         figures::kRadioFont);
    make(window, kIdRtsOn, L"BUTTON", kRadio | WS_DISABLED, figures::kRadioFont);
    make(window, kIdRtsNote, L"STATIC", SS_LEFT, figures::kPinNoteFont);
    // The subclass goes on before the mark is set at the end of this function, so that even this
    // first BM_SETCHECK passes through displayOnlyProc and leaves no Tab stop behind.
    for (int id : {kIdCtsOff, kIdCtsOn})
        ::SetWindowSubclass(make(window, id, L"BUTTON", kRadio, figures::kRadioFont),
                            &displayOnlyProc, 1, 0);
    make(window, kIdCtsNote, L"STATIC", SS_LEFT, figures::kPinNoteFont);
    for (int group :
         {kIdPortGroup, kIdConnectionGroup, kIdHandshakeGroup, kIdRtsGroup, kIdCtsGroup})
        make(window, group, L"BUTTON", kGroup, figures::kGroupFont);
    ::EnableWindow(::GetDlgItem(window, kIdRtsGroup), FALSE);

    // Without SS_NOTIFY a static control reports no clicks to the window and lets the mouse fall
    // through to it, so the hover hint would not work either. SS_CENTERIMAGE centres the single
    // line vertically.
    controls.webAddress =
        make(window, kIdWebAddress, L"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOTIFY,
             figures::kGroupFont, homePageHost);
    // Drawn by the window (drawEndButton): a push button's text takes no colour of its own.
    make(window, kIdEndButton, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, figures::kHeadingFont);
    // SS_NOPREFIX shows an ampersand as it is; otherwise it would vanish and underline the next
    // character.
    controls.info = make(window, kIdInfo, L"STATIC", SS_LEFT | SS_NOPREFIX, figures::kRadioFont);

    ::SendMessageW(::GetDlgItem(window, kIdAuto), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(::GetDlgItem(window, kIdRtsOff), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(::GetDlgItem(window, kIdCtsOn), BM_SETCHECK, BST_CHECKED, 0);
}

// The bar does not align itself to the bottom edge, because CCS_NOPARENTALIGN and CCS_NORESIZE
// switch that off. Its top is therefore worked out as the client height less the bar's height.
void buildStatusBar(HWND window, MainWindowControls& controls) {
    controls.statusBar =
        ::CreateWindowExW(0, STATUSCLASSNAMEW, widen(fig::kStatusText).c_str(),
                          // Its own height, not the one the control would pick for its font.
                          WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, 0,
                          scaled(fig::kClientHeight - fig::kStatusBarHeight),
                          scaled(fig::kClientWidth), scaled(fig::kStatusBarHeight), window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdStatusBar)),
                          ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(controls.statusBar, WM_SETFONT,
                   reinterpret_cast<WPARAM>(fontFor(figures::kBaseFont)), FALSE);
    ::SendMessageW(controls.statusBar, SB_SETMINHEIGHT, scaled(fig::kStatusBarHeight), 0);
    // The fixed text keeps the width it needs; a note takes all the rest.
    HDC dc = ::GetDC(controls.statusBar);
    ::SelectObject(dc, fontFor(figures::kBaseFont));
    // Measured in the font the bar itself was given; with the device context's default font the
    // width would not match what is drawn.
    const std::wstring text = widen(fig::kStatusText);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    ::ReleaseDC(controls.statusBar, dc);
    // The measured width is already in pixels, so it is not scaled again; 16 pixels are added as
    // margin. A text 120 pixels wide gives 136, which showStatusNote later uses as the right edge
    // of the first field.
    controls.statusTextWidth = extent.cx + 16;
    // One field while there is no note (showStatusNote adds the second).
    const int parts[] = {-1};
    ::SendMessageW(controls.statusBar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    ::SendMessageW(controls.statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Together with the status bar's handle this number identifies the note's hint; buildHints and
// showStatusNote must use the same pair, or the updates would find no tool.
constexpr UINT_PTR kStatusNoteTool = 1;

// TTF_IDISHWND says that uId is the control's handle, so the hint covers the whole control and
// needs no rectangle. TTF_SUBCLASS lets the tooltip watch the control's mouse messages by itself.
// `owner` is the window that receives the request when `text` is LPSTR_TEXTCALLBACKW, which is a
// marker and not a string.
void addTool(HWND tooltip, HWND owner, HWND control, const wchar_t* text) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The hints: the home page's on the web address; on COM1 and COM2 what each leads to, asked
// for (TTN_GETDISPINFO) each time the hint shows, since a port may come or go.
void buildHints(HWND window, MainWindowControls& controls) {
    // A popup owned by the main window, so Windows destroys it along with that window.
    // TTS_ALWAYSTIP shows the hints even while the window is inactive.
    controls.tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Static, so the text is converted once and the pointer passed to addTool stays valid for the
    // rest of the run.
    static const std::wstring homePageHint = widen(figures::kHomePageHint);
    addTool(controls.tooltip, window, controls.webAddress, homePageHint.c_str());
    for (int id : {kIdCom1, kIdCom2})
        addTool(controls.tooltip, window, ::GetDlgItem(window, id), LPSTR_TEXTCALLBACKW);
    // Long notes: their whole text, over the note's field (placed when a note shows).
    TOOLINFOW tool{};
    // This tool covers an area of the status bar and not a whole control, so TTF_IDISHWND is left
    // out and uId is a plain number. Its rectangle is still empty here, so no hint can appear
    // before the first note. The maximum width set below also turns on line wrapping for long
    // texts.
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = controls.statusBar;
    tool.uId = kStatusNoteTool;
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(controls.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(controls.tooltip, TTM_SETMAXTIPWIDTH, 0, scaled(fig::kClientWidth));
}

}  // namespace

// Field and hint change together. `tool` needs no more than its size, window and id to address the
// hint added by buildHints; the rectangle and the text are filled in as they are sent.
void showStatusNote(const MainWindowControls& controls, const std::wstring& note) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = controls.statusBar;
    tool.uId = kStatusNoteTool;
    if (note.empty()) {
        // -1 lets the single field reach the right end of the bar. The hint keeps its old
        // rectangle, but a tool with an empty text shows nothing.
        const int parts[] = {-1};
        ::SendMessageW(controls.statusBar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(controls.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    // The values are right edges, not widths: with a statusTextWidth of 136 the fixed text takes 0
    // to 136 and the note the rest.
    const int parts[] = {controls.statusTextWidth, -1};
    ::SendMessageW(controls.statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    // Asked for after SB_SETPARTS, since the second field does not exist before it.
    RECT field{};
    ::SendMessageW(controls.statusBar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&field));
    // The text as the field shows it: cut at its width, "…" at the end.
    std::wstring shown = note;
    // DT_MODIFYSTRING may write up to four characters beyond the given length. The added
    // characters are zeros, so a note that fits unchanged is still terminated.
    shown.resize(note.size() + 4);
    // Six pixels less than the field, so that the text keeps clear of its borders: a field from
    // 136 to 636 leaves 494.
    RECT room{0, 0, field.right - field.left - 6, field.bottom - field.top};
    HDC dc = ::GetDC(controls.statusBar);
    // The bar's own font again, so that the cut falls where the drawn text would reach the edge.
    // With DT_CALCRECT the call below draws nothing and merely shortens the string.
    HGDIOBJ previous = ::SelectObject(dc, fontFor(figures::kBaseFont));
    ::DrawTextW(dc, shown.data(), int(note.size()), &room,
                DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
    ::SelectObject(dc, previous);
    ::ReleaseDC(controls.statusBar, dc);
    // Drops the spare characters: a note of 40 that fits has a buffer of 44 and comes back to 40,
    // while a shortened one ends after its ellipsis.
    shown.resize(std::wcslen(shown.c_str()));
    ::SendMessageW(controls.statusBar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(shown.c_str()));
    // Both the field's rectangle and the tool's are in the status bar's client coordinates, so it
    // is passed on unchanged.
    tool.rect = field;
    ::SendMessageW(controls.tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    // The hint gets the uncut `note`, not `shown`, since it is there to show what the field had to
    // leave out.
    tool.lpszText = const_cast<wchar_t*>(note.c_str());
    ::SendMessageW(controls.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The popups become part of the bar and are destroyed with it. The caller owns the returned bar
// until it is attached to a window. The blank entry and Help sit directly on the bar without a
// popup, so choosing them sends their command at once.
HMENU buildMainMenu() {
    HMENU bar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, kIdQuit, widen(fig::kQuit).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), widen(fig::kFileMenu).c_str());
    HMENU options = ::CreatePopupMenu();
    ::AppendMenuW(options, MF_STRING, kIdClearTransmit, widen(fig::kClearTransmit).c_str());
    ::AppendMenuW(options, MF_STRING, kIdClearReceive, widen(fig::kClearReceive).c_str());
    ::AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(options, MF_STRING, kIdPortSettings, widen(kPortSettingsEntry).c_str());
    ::AppendMenuW(options, MF_STRING, kIdLinkTest, widen(eval::link_texts::kMenuEntry).c_str());
    ::AppendMenuW(options, MF_STRING, kIdRunArchive,
                  widen(app::run_archive_texts::kMenuEntry).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(options),
                  widen(fig::kOptionsMenu).c_str());
    ::AppendMenuW(bar, MF_STRING, kIdBlankEntry, widen(fig::kBlankEntry).c_str());
    ::AppendMenuW(bar, MF_STRING, kIdHelp, widen(fig::kHelp).c_str());
    return bar;
}

// The hints come last because they need the web address, the COM buttons and the status bar to
// exist already.
MainWindowControls buildMainWindow(HWND window, const std::string& homePageHost) {
    MainWindowControls controls{};
    buildPanes(window, controls);
    buildPanel(window, homePageHost, controls);
    buildStatusBar(window, controls);
    buildHints(window, controls);
    return controls;
}

void paintMainWindow(HWND window, HDC dc) {
    RECT client{};
    ::GetClientRect(window, &client);
    ::FillRect(dc, &client, brushOf(fig::kBackground));
    // Adds the offset before scaling, so that position and offset are rounded together. With a
    // panel at x = 300, a figure at 10 inside it is scaled from 310.
    const auto rectOf = [](figures::Rect figure, int x = 0, int y = 0) {
        const figures::Rect r = scaled({x + figure.x, y + figure.y, figure.width, figure.height});
        return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
    };
    RECT panel = rectOf(fig::kPanel.geometry);
    ::DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    // The separator and the web address have figures relative to the panel, so its corner is added
    // to theirs.
    const int x = fig::kPanel.geometry.x;
    const int y = fig::kPanel.geometry.y;
    RECT separator = rectOf(fig::kSeparator.geometry, x, y);
    ::FillRect(dc, &separator, brushOf(figures::kGrey));
    // Widened by one pixel on each side, so that the frame shows around the label, which lies over
    // the area itself.
    RECT address = rectOf(fig::kWebAddress.geometry, x, y);
    ::InflateRect(&address, 1, 1);
    ::DrawEdge(dc, &address, EDGE_RAISED, BF_RECT);
}

// Draws the whole button for each request: frame, text and focus mark, from the state flags in
// `item`. The text is read from the control, so it stays the one given by the figure table.
void drawEndButton(const DRAWITEMSTRUCT& item) {
    RECT rect = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    ::DrawFrameControl(item.hDC, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    // Room for 31 characters and the terminator; GetWindowTextW cuts off a longer text.
    wchar_t text[32]{};
    ::GetWindowTextW(item.hwndItem, text, 32);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, colorOf(figures::kRed));
    HGDIOBJ previous = ::SelectObject(item.hDC, fontFor(figures::kHeadingFont));
    // The text moves one pixel right and down while the button is held, as on an ordinary push
    // button.
    if (pushed)
        ::OffsetRect(&rect, 1, 1);
    ::DrawTextW(item.hDC, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(item.hDC, previous);
    // Starts again from item.rcItem, because `rect` may have been shifted; the focus frame stays
    // in place while the text moves.
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = item.rcItem;
        ::InflateRect(&focus, -4, -4);
        ::DrawFocusRect(item.hDC, &focus);
    }
}

// On the radio buttons and group boxes these colours take effect because make() removed their
// visual style. Ids without a case, such as the panes and the two pin notes, are black.
COLORREF textColorOf(int id) {
    switch (id) {
        case kIdTransmitHeading:
        case kIdReceiveHeading:
        case kIdEndButton:
            return colorOf(figures::kRed);
        case kIdPortGroup:
        case kIdConnectionGroup:
        case kIdHandshakeGroup:
        case kIdRtsGroup:
        case kIdCtsGroup:
            return colorOf(figures::kNavy);
        case kIdCom1:
        case kIdCom2:
        case kIdConnect:
        case kIdDisconnect:
        case kIdAuto:
        case kIdHand:
        case kIdRtsOff:
        case kIdRtsOn:
        case kIdCtsOff:
        case kIdCtsOn:
            return colorOf(figures::kMaroon);
        case kIdWebAddress:
            return colorOf(figures::kGreen);
        case kIdInfo:
            return colorOf(figures::kPurple);
        default:
            return colorOf(figures::kBlack);
    }
}

}  // namespace win32app
