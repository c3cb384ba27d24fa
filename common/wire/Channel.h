#pragma once

#include "common/wire/Fields.h"

// The handshake and the channel's shared limits.
namespace wire {

inline constexpr char ping[] = "ping";
inline constexpr char pong[] = "pong";

// Every app message id is this prefix and a counter that starts at 1 with each run.
inline constexpr char idPrefix[] = "msg-";

// How long the app waits for a reply unless a message names its own limit.
inline constexpr int defaultTimeoutMs = 5000;
inline constexpr int handshakeTimeoutMs = 10000;

} // namespace wire
