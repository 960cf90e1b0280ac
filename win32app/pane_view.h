// A data pane as a read-only multi-line EDIT control that shows a PaneText: each change is
// appended at the end and the dropped rows are cut at the start, without redrawing the rest.
// A selection the user made stays while text comes in. The transmit pane hands every typed
// character to its owner instead of editing itself; Tab moves the focus on and is never typed.
#pragma once

#include "win32_api.h"

#include <deque>
#include <functional>

#include "pane_text.h"

namespace win32app {

class PaneView {
  public:
    using TypedHandler = std::function<void(char32_t character)>;

    /// `edit` is the EDIT control; with `typed` set, its keys go there.
    PaneView(HWND edit, app::PaneLimits limits, TypedHandler typed = {});
    ~PaneView();
    PaneView(const PaneView&) = delete;
    PaneView& operator=(const PaneView&) = delete;

    void addCharacter(char16_t character);
    void addCharacters(const std::u16string& characters);
    void appendLine(const std::u16string& line);
    void clear();
    HWND edit() const { return edit_; }
    const app::PaneText& text() const { return text_; }

  private:
    static LRESULT CALLBACK editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    LRESULT dialogCode(const MSG* message) const;
    void typed(char16_t unit);
    void show(const app::PaneChange& change);
    /// Removes the first `characters` of the control's text.
    void cutStart(int characters);

    HWND edit_;
    app::PaneText text_;
    TypedHandler typed_;
    // The length of each row shown, its line break included, to find where dropped rows end.
    std::deque<int> rowLengths_;
    char16_t highSurrogate_ = 0;
};

}  // namespace win32app
