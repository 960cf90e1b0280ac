#include "run_keys.h"

namespace archive {

eval::LinkRole roleFromKey(std::string_view key) {
    for (eval::LinkRole role :
         {eval::LinkRole::Sender, eval::LinkRole::Echo, eval::LinkRole::Receiver}) {
        if (eval::roleKey(role) == key)
            return role;
    }
    return eval::LinkRole::Sender;
}

eval::FrameRecord::Status statusFromKey(std::string_view key) {
    using Status = eval::FrameRecord::Status;
    for (Status status : {Status::Sent, Status::CtsMissing, Status::Good, Status::Corrupted,
                          Status::EchoMissing, Status::Late}) {
        if (eval::statusKey(status) == key)
            return status;
    }
    return Status::Sent;
}

}  // namespace archive
