/*
 * The returned opener owns both device strings and the wrapped opener, so it does not depend on
 * the caller's variables. Names are compared exactly, including case.
 */
#include "com_port_opener.h"

namespace app {

comm::DeviceOpener comPortOpener(std::string com1, std::string com2, comm::DeviceOpener open) {
    return [com1 = std::move(com1), com2 = std::move(com2), open = std::move(open)](
               const std::string& name, int& error) {
        if (name == "COM1")
            return open(com1, error);
        if (name == "COM2")
            return open(com2, error);
        return open(name, error);
    };
}

}  // namespace app
