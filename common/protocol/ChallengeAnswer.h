#pragma once

#include <string>

#include "common/protocol/Handshake.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"

// The control program's answer to the device's challenge: "@ T 6001 " + ten hex digits + " #".
inline std::string ControlChallengeAnswer(const HandshakeBytes& challenge) {
    const HandshakeBytes a = HandshakeAnswer(challenge);
    return BuildRequest<RequestKind::HandshakeAnswer>(code::kHandshake, code::kChallenge, a[0],
                                                      a[1], a[2], a[3], a[4]);
}
