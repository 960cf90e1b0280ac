// Options › "Schnittstellen …": for COM1 and COM2, the serial ports Windows has (listed again
// when devices come or go) and a field for any port name or rfc2217://host:port. OK keeps what
// the fields say (ComPortNames::keep), used from the next connect on; an empty field means
// "the n-th port found". Modeless; Return is OK, Escape cancels.
#pragma once

#include "win32_api.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "com_port_names.h"

namespace win32app {

class PortDialog {
  public:
    PortDialog(HWND owner, std::shared_ptr<ComPortNames> ports);
    ~PortDialog();
    PortDialog(const PortDialog&) = delete;
    PortDialog& operator=(const PortDialog&) = delete;

    /// Shows the dialog with the kept choices and the ports found now, or raises it.
    void showAndRaise();
    HWND window() const { return window_; }

  private:
    struct Row {
        HWND list = nullptr;
        HWND field = nullptr;
        std::vector<std::string> devices;  // one per entry of the list
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void buildRow(int number);
    void refresh();
    void accept();

    HWND owner_;
    std::shared_ptr<ComPortNames> ports_;
    HWND window_ = nullptr;
    std::array<Row, ComPortNames::kPortCount> rows_{};
    bool built_ = false;
};

}  // namespace win32app
