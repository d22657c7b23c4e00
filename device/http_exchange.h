#pragma once
// One HTTP exchange with the device, made the same way by all four calls:
// the time-out on connecting, on each single wait while sending and on the
// whole answer, an answer body kept up to MAX_ANSWER_BODY, and every failure
// turned into a message that names the device and what happened. The part
// that goes over the network is in http_wire.h. Internal to this library.

#include <cstddef>
#include <string>
#include <string_view>

#include "device_client.h"
#include "http_wire.h"

namespace qvg::detail {

CallResult exchange(const Endpoint& device, const HttpRequest& request, double timeout);

// The success rule; `source` names the answer in messages ("the answer from
// 10.0.0.7:5050"), `cut` tells that the body was cut at MAX_ANSWER_BODY.
CallResult classify(int status, std::string body, bool cut, std::string_view source);

CallResult request_failure(std::string message);

// `json` with each escape of a lone surrogate (\uD800..\uDBFF not followed
// by an escape of \uDC00..\uDFFF, or such a low half alone) written as
// \uFFFD, which takes as many bytes; a pair and every other byte stay as
// they are. The JSON reader refuses a lone surrogate, which Python writes
// for a name it could not decode. One pass, whatever the text.
void replace_lone_surrogate_escapes(std::string& json);

}  // namespace qvg::detail
