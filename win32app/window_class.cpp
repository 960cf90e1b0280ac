/*
 * Supplies window classes, dpi scaling, GDI objects and control placement to the windows. Sizes
 * come in at 96 dpi and pass through scaled() on their way to Windows, so callers must not scale
 * them beforehand. Fonts and brushes come from caches without a lock, so they are to be requested
 * from one thread, and the returned handles are shared: a caller must not delete them.
 */
#include "window_class.h"

#include "win32_api.h"

#include <map>
#include <tuple>

namespace win32app {

void registerWindowClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Without this style the window would get no double-click messages. No background brush is
    // set, so a window of this class has to paint its own background.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon (resource 1 of kl550r.exe), in the sizes of the task bar and the
    // title bar; Windows' own where a program has none (the tests' programs).
    HINSTANCE program = ::GetModuleHandleW(nullptr);
    const auto icon = [program](int size) {
        // Asking for the exact size lets Windows pick the best matching image in the icon resource
        // instead of stretching the large one for the title bar.
        HANDLE loaded = ::LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        return loaded != nullptr ? static_cast<HICON>(loaded)
                                 : ::LoadIconW(nullptr, IDI_APPLICATION);
    };
    windowClass.hIcon = icon(::GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = icon(::GetSystemMetrics(SM_CXSMICON));
    windowClass.lpszClassName = name;
    ::RegisterClassExW(&windowClass);
}

int scaled(int pixels) {
    // Read once and kept, so sizes agree for the whole run. MulDiv rounds to the nearest pixel: at
    // 144 dpi, 13 becomes 19.5 and so 20.
    static const int dpi = int(::GetDpiForSystem());
    return ::MulDiv(pixels, dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI, USER_DEFAULT_SCREEN_DPI);
}

app::figures::Rect scaled(app::figures::Rect rect) {
    return {scaled(rect.x), scaled(rect.y), scaled(rect.width), scaled(rect.height)};
}

HFONT fontFor(const app::figures::Font& font) {
    static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
    // The face is copied into a string so that the key compares its characters, not the pointer.
    // The unscaled size is enough, because the dpi never changes between calls.
    const auto key = std::make_tuple(std::string(font.face), font.pixelSize, font.bold);
    auto found = fonts.find(key);
    if (found != fonts.end())
        return found->second;
    // Widens byte by byte, which is right only for ASCII face names.
    std::wstring face(font.face, font.face + std::char_traits<char>::length(font.face));
    // A negative height asks for the character height, as the Qt front end's pixel size does.
    HFONT made = ::CreateFontW(
        -scaled(font.pixelSize), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        (face.find(L"Courier") != std::wstring::npos ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE,
        face.c_str());
    fonts.emplace(key, made);
    return made;
}

COLORREF colorOf(app::figures::Rgb rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

HBRUSH brushOf(app::figures::Rgb rgb) {
    static std::map<COLORREF, HBRUSH> brushes;
    const COLORREF color = colorOf(rgb);
    auto found = brushes.find(color);
    if (found != brushes.end())
        return found->second;
    HBRUSH made = ::CreateSolidBrush(color);
    brushes.emplace(color, made);
    return made;
}

HWND createControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                   app::figures::Rect rect, int id, const app::figures::Font& font,
                   DWORD extendedStyle) {
    // For a child window the menu parameter carries the control's id, which comes back in
    // WM_COMMAND. WM_SETFONT does not hand over ownership of the font, so the control relies on
    // the cached one staying alive.
    const app::figures::Rect r = scaled(rect);
    HWND control = ::CreateWindowExW(extendedStyle, className, text.c_str(),
                                     WS_CHILD | WS_VISIBLE | style, r.x, r.y, r.width, r.height,
                                     parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(font)), FALSE);
    return control;
}

SIZE outerSize(int clientWidth, int clientHeight, DWORD style, bool hasMenu) {
    RECT rect{0, 0, scaled(clientWidth), scaled(clientHeight)};
    ::AdjustWindowRectEx(&rect, style, hasMenu ? TRUE : FALSE, 0);
    // The rectangle grows outwards from the client area, so left and top turn negative: with an 8
    // pixel border, 0 to 400 becomes -8 to 408, a width of 416.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void centreOnScreen(HWND window) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    ::GetWindowRect(window, &frame);
    // The work area leaves out the task bar and need not start at 0, hence the added left and top.
    // An 800 pixel window in an area from 0 to 1920 lands at 560.
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace win32app
