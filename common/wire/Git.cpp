/*
 * Picks how long to wait for the reply to a "git:" request: the type alone decides, except for
 * info, where the request's fetch flag counts too.
 */
#include "common/wire/Git.h"

#include "common/JsonRead.h"
#include "common/wire/Fields.h"

namespace wire::git {

int replyTimeoutMs(const Json& request)
{
    const std::string type = JsonRead::string(request, field::type);
    struct Limit {
        const char* type;
        int ms;
    };
    // A type without a row here gets defaultTimeoutMs.
    static constexpr Limit limits[] = {
        {checkout, checkoutTimeoutMs},
        {createWorktree, createWorktreeTimeoutMs},
        {status, statusTimeoutMs},
        {diff, diffTimeoutMs},
        {commit, commitTimeoutMs},
        {push, pushTimeoutMs},
        {pull, pullTimeoutMs},
        {fetch, fetchTimeoutMs},
        {stash, stashTimeoutMs},
        {discard, discardTimeoutMs},
        {log, logTimeoutMs},
        {show, showTimeoutMs},
        {commitFileDiff, commitFileDiffTimeoutMs},
        {generateCommitMessage, generateCommitMessageTimeoutMs},
    };
    // Kept out of the table because one type has two limits: 15000 ms with fetch, 5000 without.
    if (type == info)
        return JsonRead::boolean(request, field::fetch) ? infoWithFetchTimeoutMs : infoTimeoutMs;
    for (const Limit& limit : limits) {
        // One side is a std::string, so this compares text, not pointers.
        if (type == limit.type)
            return limit.ms;
    }
    return defaultTimeoutMs;
}

} // namespace wire::git
