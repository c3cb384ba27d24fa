#include "sidecar/transcripts/TranscriptService.h"

#include "common/JsonRead.h"
#include "common/wire/Transcripts.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/transcripts/TranscriptFiles.h"
#include "sidecar/transcripts/TranscriptReader.h"
#include "sidecar/transcripts/TranscriptSummary.h"

#include <QObject>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

namespace f = wire::field;
namespace t = wire::transcripts;

// A whole number the request may give: the fallback when it does not, an error when it gives
// something else or less than `least`; more than `most` counts as `most`.
Result<qint64> wholeNumber(const Json& request, const char* key, qint64 fallback, qint64 least,
                           qint64 most = std::numeric_limits<qint64>::max())
{
    const Json* value = JsonRead::member(request, key);
    if (!value || value->is_null())
        return fallback;
    const Failure wrong{QStringLiteral("%1 must be a whole number of at least %2.")
                            .arg(QLatin1String(key))
                            .arg(least)};
    qint64 number = 0;
    if (value->is_number_unsigned()) {
        number = static_cast<qint64>(
            std::min<Json::number_unsigned_t>(value->get<Json::number_unsigned_t>(), most));
    } else if (value->is_number_integer()) {
        number = value->get<qint64>();
    } else if (value->is_number_float()) {
        const double v = value->get<double>();
        if (!std::isfinite(v) || v != std::floor(v))
            return wrong;
        number = v >= double(most) ? most : static_cast<qint64>(v);
    } else {
        return wrong;
    }
    if (number < least)
        return wrong;
    return std::min(number, most);
}

Json failed(const char* type, const QString& error)
{
    return Json{{f::type, type}, {f::success, false}, {f::error, error.toStdString()}};
}

Json listReply(const Json& request)
{
    const auto offset = wholeNumber(request, f::offset, 0, 0);
    const auto limit = wholeNumber(request, f::limit, t::defaultListLimit, 1, t::maxListLimit);
    const auto since = wholeNumber(request, f::since, 0, 0);
    for (const Result<qint64>* given : {&offset, &limit, &since})
        if (!*given)
            return failed(t::list, given->error());

    const QString root = TranscriptFiles::projectsDir();
    std::vector<TranscriptFiles::Entry> entries = TranscriptFiles::list(root);
    std::erase_if(entries,
                  [&](const TranscriptFiles::Entry& e) { return e.modifiedMs < since.value(); });
    // Newest first; the path settles ties, so that pages do not overlap.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.modifiedMs != b.modifiedMs ? a.modifiedMs > b.modifiedMs : a.path < b.path;
    });
    Json transcripts = Json::array();
    const size_t first =
        static_cast<size_t>(std::min<qint64>(offset.value(), qint64(entries.size())));
    const size_t end = std::min(entries.size(), first + static_cast<size_t>(limit.value()));
    for (size_t i = first; i < end; ++i)
        transcripts.push_back(TranscriptSummary::summarize(entries[i]));
    return Json{{f::type, t::list},
                {f::success, true},
                {f::projectsDir, root.toStdString()},
                {f::total, entries.size()},
                {f::offset, offset.value()},
                {f::transcripts, std::move(transcripts)}};
}

Json readReply(const Json& request)
{
    const auto cursor = wholeNumber(request, f::cursor, 0, 0);
    const auto limit = wholeNumber(request, f::limit, t::defaultReadLimit, 1, t::maxReadLimit);
    const auto budget = wholeNumber(request, f::maxBytes, TranscriptReader::PageBudget,
                                    t::minPageBytes, TranscriptReader::PageBudget);
    for (const Result<qint64>* given : {&cursor, &limit, &budget})
        if (!*given)
            return failed(t::read, given->error());
    const Json* textOnly = JsonRead::member(request, f::textOnly);
    if (textOnly && !textOnly->is_null() && !textOnly->is_boolean())
        return failed(t::read, QStringLiteral("textOnly must be true or false."));
    TranscriptReader::Options options;
    options.budget = budget.value();
    options.textOnly = textOnly && textOnly->is_boolean() && textOnly->get<bool>();
    const auto source = TranscriptFiles::resolve(TranscriptFiles::projectsDir(), request);
    if (!source)
        return failed(t::read, source.error());
    auto page = TranscriptReader::read(source.value(), cursor.value(), int(limit.value()), options);
    if (!page)
        return failed(t::read, page.error());
    Json body{{f::type, t::read},
              {f::success, true},
              {f::sessionId, source->sessionId},
              {f::path, source->path.toStdString()},
              {f::size, page->size}};
    if (source->subAgent) {
        body[f::agentId] = source->agentId;
        if (!source->toolUseId.empty())
            body[f::toolUseId] = source->toolUseId;
    }
    if (options.textOnly) {
        body[f::text] = std::move(page.value().text);
        body[f::tools] = std::move(page.value().tools);
    } else {
        body[f::messages] = std::move(page.value().messages);
    }
    body[f::nextCursor] = page->nextCursor;
    body[f::more] = page->more;
    body[f::pendingBytes] = page->pendingBytes;
    body[f::skipped] = page->skipped;
    body[f::problems] = std::move(page.value().problems);
    if (!source->subAgent)
        body[f::agents] = TranscriptFiles::subAgents(source.value());
    return body;
}

class TranscriptService : public QObject {
public:
    explicit TranscriptService(SidecarServer& server)
        : QObject(&server)
        , m_server(server)
    {
        m_pool.setMaxThreadCount(2);
        handle(t::list, &listReply);
        handle(t::read, &readReply);
    }

    // Work still running would reply to a server that is going away.
    ~TranscriptService() override { m_pool.waitForDone(); }

private:
    void handle(const char* type, Json (*work)(const Json&))
    {
        m_server.onRequest(type, [this, type, work](const Json& request) {
            m_pool.start([this, type, work, request] {
                Json body;
                try {
                    body = work(request);
                } catch (const std::exception& error) {
                    body = failed(type, QStringLiteral("The transcripts could not be read: %1")
                                            .arg(QString::fromUtf8(error.what())));
                }
                // Replies leave from the server's own thread.
                QMetaObject::invokeMethod(
                    this,
                    [this, request, body = std::move(body)]() mutable {
                        m_server.reply(request, std::move(body));
                    },
                    Qt::QueuedConnection);
            });
        });
    }

    SidecarServer& m_server;
    QThreadPool m_pool;
};

} // namespace

void registerTranscriptService(SidecarServer& server)
{
    new TranscriptService(server);
}
