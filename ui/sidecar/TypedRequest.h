#pragma once

#include "ui/sidecar/SidecarClient.h"

#include <utility>

namespace SidecarRequests {

// Sends `message` and hands the reply through `read` (reply object -> T or Result<T>); a failure
// of the channel passes through unchanged.
template <typename T, typename Reader>
void send(SidecarClient& client, const Json& message, int timeoutMs, Reader read,
          SidecarClient::Callback<T> done, QObject* context)
{
    client.request(
        message,
        [done = std::move(done), read = std::move(read)](Result<Json> reply) {
            if (!reply) {
                done(Failure{reply.error()});
                return;
            }
            done(Result<T>(read(reply.value())));
        },
        timeoutMs, context);
}

} // namespace SidecarRequests
