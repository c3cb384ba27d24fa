/*
 * Builds the two transcript requests as JSON and turns their replies into Listing and Page values.
 * list() and read() take a fresh id from the client, build the message and pass it with the
 * matching reader to SidecarRequests::send, which runs the reader on the reply before it calls
 * done. Both readers look for a refusal first and only then copy fields. Nothing is kept between
 * calls, so a caller that wants more passes the next offset or cursor itself.
 */
#include "ui/sidecar/TranscriptProtocol.h"

#include "common/JsonRead.h"
#include "common/wire/Channel.h"
#include "common/wire/Transcripts.h"
#include "ui/sidecar/TypedRequest.h"

namespace TranscriptProtocol {

namespace {

namespace f = wire::field;
namespace t = wire::transcripts;

// An absent or non-number field gives nullopt, so a time of 0 in a reply stays distinct from no
// time at all.
std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    const Json* value = JsonRead::member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return JsonRead::integer(object, key);
}

// nullopt means the reply can be read on. Success has to be stated: a reply without the field
// counts as refused. The reply's own error text wins; without one, `what` completes the sentence,
// so it must be a verb phrase: "read the transcript" gives "The sidecar could not read the
// transcript."
std::optional<Failure> refusal(const Json& reply, const char* what)
{
    if (JsonRead::boolean(reply, f::success, false))
        return std::nullopt;
    std::string error = JsonRead::string(reply, f::error);
    if (error.empty())
        error = std::string("The sidecar could not ") + what + ".";
    return Failure{QString::fromStdString(error)};
}

} // namespace

Json buildList(const std::string& id, qint64 offset, int limit, qint64 since)
{
    // The offset is sent even when 0, while a limit or since of 0 or less is left out. Offset 0,
    // limit 50, since 0 gives type, id, offset and limit.
    Json message{{f::type, t::list}, {f::id, id}, {f::offset, offset}};
    if (limit > 0)
        message[f::limit] = limit;
    if (since > 0)
        message[f::since] = since;
    return message;
}

Json buildRead(const std::string& id, const std::string& path, const ReadOptions& options)
{
    Json message{{f::type, t::read}, {f::id, id}, {f::path, path}, {f::cursor, options.cursor}};
    if (options.limit > 0)
        message[f::limit] = options.limit;
    if (options.maxBytes > 0)
        message[f::maxBytes] = options.maxBytes;
    if (options.textOnly)
        message[f::textOnly] = true;
    return message;
}

Result<Listing> readListing(const Json& reply)
{
    if (auto refused = refusal(reply, "list the terminal's sessions"))
        return *refused;
    Listing listing;
    listing.projectsDir = JsonRead::string(reply, f::projectsDir);
    listing.total = JsonRead::integer(reply, f::total);
    listing.offset = JsonRead::integer(reply, f::offset);
    // A reply without this array is still a success, with total and offset filled in and no
    // transcripts.
    const Json* entries = JsonRead::member(reply, f::transcripts);
    if (!entries || !entries->is_array())
        return listing;
    for (const Json& e : *entries) {
        Summary s;
        s.sessionId = JsonRead::string(e, f::sessionId);
        s.path = JsonRead::string(e, f::path);
        // An entry lacking its id or path is dropped alone, so the list can be shorter than the
        // reply's array while total stays as sent.
        if (s.sessionId.empty() || s.path.empty())
            continue;
        s.project = JsonRead::string(e, f::project);
        s.size = JsonRead::integer(e, f::size);
        s.modifiedAt = JsonRead::integer(e, f::modifiedAt);
        s.cwd = JsonRead::optionalString(e, f::cwd);
        s.title = JsonRead::optionalString(e, f::title);
        s.firstPrompt = JsonRead::optionalString(e, f::firstPrompt);
        s.firstTimestamp = optionalInteger(e, f::firstTimestamp);
        s.lastTimestamp = optionalInteger(e, f::lastTimestamp);
        s.error = JsonRead::optionalString(e, f::error);
        listing.transcripts.push_back(std::move(s));
    }
    return listing;
}

Result<Page> readPage(const Json& reply)
{
    if (auto refused = refusal(reply, "read the transcript"))
        return *refused;
    Page page;
    page.sessionId = JsonRead::string(reply, f::sessionId);
    page.path = JsonRead::string(reply, f::path);
    page.size = JsonRead::integer(reply, f::size);
    // Anything but an array leaves the empty array Page starts with, so messages can be iterated
    // without checking its type.
    if (const Json* messages = JsonRead::member(reply, f::messages);
        messages && messages->is_array())
        page.messages = *messages;
    page.text = JsonRead::string(reply, f::text);
    page.tools = JsonRead::stringList(reply, f::tools);
    page.nextCursor = JsonRead::integer(reply, f::nextCursor);
    page.more = JsonRead::boolean(reply, f::more, false);
    page.pendingBytes = JsonRead::integer(reply, f::pendingBytes);
    page.skipped = int(JsonRead::integer(reply, f::skipped));
    if (const Json* agents = JsonRead::member(reply, f::agents); agents && agents->is_array()) {
        for (const Json& a : *agents) {
            AgentFile agent{JsonRead::string(a, f::agentId), JsonRead::string(a, f::path),
                            JsonRead::optionalString(a, f::toolUseId)};
            // Only the path is required here; an agent file without an id is kept.
            if (!agent.path.empty())
                page.agents.push_back(std::move(agent));
        }
    }
    return page;
}

void list(SidecarClient& client, qint64 offset, int limit, qint64 since,
          SidecarClient::Callback<Listing> done, QObject* context)
{
    // A refusal found by the reader and a failure of the channel both reach done as a failed
    // Result.
    SidecarRequests::send<Listing>(client, buildList(client.nextId(), offset, limit, since),
                                   t::listTimeoutMs, readListing, std::move(done), context);
}

void read(SidecarClient& client, const std::string& path, const ReadOptions& options,
          SidecarClient::Callback<Page> done, QObject* context)
{
    SidecarRequests::send<Page>(client, buildRead(client.nextId(), path, options), t::readTimeoutMs,
                                readPage, std::move(done), context);
}

} // namespace TranscriptProtocol
