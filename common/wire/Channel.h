#pragma once

#include "common/wire/Fields.h"

// The handshake and the channel's shared limits.
namespace wire {

inline constexpr char ping[] = "ping";
inline constexpr char pong[] = "pong";

// The type of the sidecar's answer to a line it cannot take: one that is not a JSON object (when
// its id can still be read), a request of an unknown type, a request without an id, or a request
// refused before any work (as "session:create" without a usable folder). It carries success false
// and the reason in `error`.
inline constexpr char error[] = "error";

// Every app message id is this prefix and a counter that starts at 1 with each run.
inline constexpr char idPrefix[] = "msg-";

// How long the app waits for a reply unless a message names its own limit.
inline constexpr int defaultTimeoutMs = 5000;
inline constexpr int handshakeTimeoutMs = 10000;

} // namespace wire
