#include "flash/session.h"

namespace qel::flash {

// Interim body so the faces can link while the protocol engine lands; it touches no port.
SessionResult RunSession(const SessionOptions&, const FlashImage&, SessionIo&) {
    SessionResult result;
    result.Exit = ExitStatus::Unusable;
    result.Message = "下载功能尚未完成";
    return result;
}

}  // namespace qel::flash
