/*
 * Brings the archive's terminal entries in step with the transcripts the sidecar lists. A run goes
 * through listing, comparison with the stored size and time stamps, then reading and storing, each
 * step started by the answer to the one before. Up to `Parallel` files are read side by side; each
 * finished one makes room for the next, and the last ends the run. Answers carry the number of
 * their run, so that one from an earlier run cannot disturb the counters and queues the current
 * run shares. Every way out of a started run goes through finish(), which also starts a run asked
 * for meanwhile.
 */
#include "ui/archive/TranscriptIndex.h"

#include "common/wire/Transcripts.h"
#include "ui/state/SessionDatabase.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTranscripts, "orvan.transcripts")

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A file's time has whole seconds on some file systems: a run looks a little further back than
// its last start, so that a file written in that second is not missed.
constexpr qint64 SinceSlackMs = 2000;

} // namespace

TranscriptIndex::TranscriptIndex(SidecarClient* sidecar, SessionDatabase* database, QObject* parent)
    : QObject(parent)
    , m_sidecar(sidecar)
    , m_database(database)
{
}

SessionRecords::TranscriptEntry
TranscriptIndex::entryFor(const TranscriptProtocol::Summary& summary, std::string text,
                          const std::vector<std::string>& tools)
{
    SessionRecords::TranscriptEntry entry;
    entry.path = qs(summary.path);
    entry.size = summary.size;
    entry.modifiedAt = summary.modifiedAt;
    entry.text = std::move(text);
    Json record = Json::object();
    // Made from the path alone, so a transcript that has grown keeps its id.
    record["id"] = SessionRecords::transcriptEntryId(entry.path).toStdString();
    record["source"] = SessionRecords::SourceTerminal;
    record["cwd"] = summary.cwd.value_or(std::string());
    record["project"] = summary.project;
    record["title"] = summary.title.value_or(std::string());
    record["status"] = SessionRecords::SourceTerminal;
    // Within its first and last record; a file without times counts from its last change.
    record["createdAt"] = summary.firstTimestamp.value_or(summary.modifiedAt);
    record["completedAt"] = summary.lastTimestamp.value_or(summary.modifiedAt);
    record["claudeSessionId"] = summary.sessionId;
    record["path"] = summary.path;
    record["size"] = summary.size;
    record["preview"] =
        SessionRecords::previewText(qs(summary.firstPrompt.value_or(std::string()))).toStdString();
    Json used = Json::array();
    for (const std::string& tool : tools)
        used.push_back(tool);
    record["toolsUsed"] = std::move(used);
    // Cost, tokens and duration are not worked out from the transcript; a terminal entry carries
    // zero for each.
    record["totalCost"] = 0;
    record["totalTokens"] = 0;
    record["duration"] = 0;
    entry.record = std::move(record);
    return entry;
}

QString TranscriptIndex::progressText() const
{
    // The total stays 0 until compare() has counted the files to read, so the text is empty while
    // the listing goes on.
    if (!m_running || m_total == 0)
        return {};
    return QStringLiteral("Reading terminal sessions… %1 of %2").arg(m_done).arg(m_total);
}

void TranscriptIndex::refresh(bool full)
{
    if (m_running) {
        // However many requests come during a run, one run follows it, and it is full if any of
        // them asked for that.
        m_again = true;
        m_againFull |= full;
        return;
    }
    // Without an earlier run there is no time to list changes from, so the first run is full.
    start(full || m_lastRunStartedAt == 0);
}

void TranscriptIndex::start(bool full)
{
    if (!m_sidecar || !m_database)
        return;
    m_running = true;
    // From here on, answers that carry the previous number are ignored.
    ++m_run;
    m_full = full;
    // The start, not the end, becomes the base of the next listing: a file changed while this run
    // goes on is listed again.
    m_runStartedAt = QDateTime::currentMSecsSinceEpoch();
    m_listed.clear();
    m_toRead.clear();
    m_done = 0;
    m_total = 0;
    m_lastError.clear();
    Q_EMIT progressChanged();
    listFrom(0);
}

void TranscriptIndex::listFrom(qint64 offset)
{
    if (!m_sidecar)
        return finish(QStringLiteral("The sidecar is gone"));
    // Zero asks for every transcript, so a partial run is kept at 1 or above. A last start at
    // 10,000 ms asks for changes since 8,000.
    const qint64 since = m_full ? 0 : std::max<qint64>(1, m_lastRunStartedAt - SinceSlackMs);
    TranscriptProtocol::list(
        *m_sidecar, offset, wire::transcripts::maxListLimit, since,
        [this, run = m_run](Result<TranscriptProtocol::Listing> listing) {
            if (run != m_run)
                return;
            if (!listing)
                return finish(listing.error());
            const qint64 got = qint64(listing->transcripts.size());
            for (auto& summary : listing.value().transcripts)
                m_listed.push_back(std::move(summary));
            const qint64 next = listing->offset + got;
            // An empty page ends the listing even below the total, or the same offset would be
            // asked for without end. With 250 files and pages of 100, the offsets are 0, 100 and
            // 200.
            if (got > 0 && next < listing->total)
                return listFrom(next);
            compare();
        },
        this);
}

void TranscriptIndex::compare()
{
    if (!m_database)
        return finish(QStringLiteral("The archive is gone"));
    m_database->getTranscriptStamps([self = QPointer(this), run = m_run](
                                        Result<QHash<QString, SessionRecords::FileStamp>> stamps) {
        if (!self || run != self->m_run)
            return;
        if (!stamps)
            return self->finish(stamps.error());
        // Starts as all indexed files and loses each one that is listed; what remains was indexed
        // but not listed. With A, B and C known, and A unchanged, B changed and D new in a full
        // listing, B and D are read and C is dropped.
        QHash<QString, SessionRecords::FileStamp> known = std::move(stamps.value());
        for (TranscriptProtocol::Summary& summary : self->m_listed) {
            const QString path = qs(summary.path);
            const auto it = known.constFind(path);
            const bool same = it != known.constEnd() &&
                              *it == SessionRecords::FileStamp{summary.size, summary.modifiedAt};
            // Done for files with a read error too: they still exist, so their entries must not
            // count as gone.
            if (it != known.constEnd())
                known.erase(it);
            // A file that cannot be read now is left as it was indexed, if it was.
            if (!same && !summary.error)
                self->m_toRead.push_back(std::move(summary));
        }
        self->m_listed.clear();
        // Only a full listing tells which files are gone.
        if (self->m_full && !known.isEmpty()) {
            // The run does not wait for this answer, so the drop announces its own change to the
            // search.
            self->m_database->dropTranscripts(known.keys(), [self](Result<void> dropped) {
                if (!self)
                    return;
                if (!dropped)
                    self->m_lastError = dropped.error();
                else
                    Q_EMIT self->indexed();
            });
        }
        self->m_total = int(self->m_toRead.size());
        Q_EMIT self->progressChanged();
        // With nothing to read, no oneDone() would come to end the run.
        if (self->m_toRead.empty())
            return self->finish(QString());
        // Each call starts one chain of reads that oneDone() carries on; a call that finds the
        // queue empty does nothing.
        for (int i = 0; i < Parallel; ++i)
            self->readNext();
    });
}

void TranscriptIndex::readNext()
{
    if (m_toRead.empty())
        return;
    auto reading = std::make_shared<Reading>();
    reading->summary = std::move(m_toRead.front());
    m_toRead.pop_front();
    // Counted before the read is asked for, since oneDone() takes it off again.
    ++m_reading;
    readPage(std::move(reading));
}

void TranscriptIndex::readPage(std::shared_ptr<Reading> reading)
{
    if (!m_sidecar)
        return finish(QStringLiteral("The sidecar is gone"));
    TranscriptProtocol::ReadOptions options;
    options.cursor = reading->cursor;
    options.limit = wire::transcripts::maxReadLimit;
    options.maxBytes = PageBytes;
    options.textOnly = true;
    TranscriptProtocol::read(
        *m_sidecar, reading->summary.path, options,
        [this, reading, run = m_run](Result<TranscriptProtocol::Page> page) {
            if (run != m_run)
                return;
            if (!page) {
                // Gone or cut meanwhile: the next run sees it as it is then.
                qCWarning(lcTranscripts).noquote()
                    << "Could not read" << qs(reading->summary.path) << page.error();
                // Counted as done although nothing is put: one unreadable file neither fails the
                // run nor keeps it from ending, and an entry it already has stays.
                return oneDone();
            }
            if (!page->text.empty()) {
                // Keeps the last word of one page and the first of the next from running together
                // in the search.
                if (!reading->text.empty())
                    reading->text += ' ';
                reading->text += page->text;
            }
            // A tool used on several pages is kept once, in the order of first use.
            for (const std::string& tool : page->tools)
                if (std::find(reading->tools.begin(), reading->tools.end(), tool) ==
                    reading->tools.end())
                    reading->tools.push_back(tool);
            // The file as read: what a CLI still writes changes its size, and the next run
            // reads it again.
            reading->summary.size = std::max(reading->summary.size, page->size);
            // The cursor must move forward, or the same page would be read and its words added
            // again and again.
            if (page->more && page->nextCursor > reading->cursor) {
                reading->cursor = page->nextCursor;
                return readPage(reading);
            }
            put(reading);
        },
        this);
}

void TranscriptIndex::put(std::shared_ptr<Reading> reading)
{
    if (!m_database)
        return finish(QStringLiteral("The archive is gone"));
    m_database->putTranscript(entryFor(reading->summary, std::move(reading->text), reading->tools),
                              [self = QPointer(this), run = m_run](Result<void> put) {
                                  if (!self || run != self->m_run)
                                      return;
                                  if (!put)
                                      self->m_lastError = put.error();
                                  // A failed put counts as done as well; its error is kept and
                                  // handed to finish() with the last file.
                                  self->oneDone();
                              });
}

void TranscriptIndex::oneDone()
{
    --m_reading;
    ++m_done;
    Q_EMIT progressChanged();
    // A search now and then while a long run goes on, and one at its end.
    if (m_done % 50 == 0)
        Q_EMIT indexed();
    // The reader that just became free takes the next file, which keeps the number of reads under
    // way steady.
    if (!m_toRead.empty())
        return readNext();
    // An empty queue is not yet the end, as another file may still be on its way. With three
    // files, A and B start, A's end starts C, B's end finds one read left and waits, and C's end
    // finishes the run.
    if (m_reading == 0)
        finish(m_lastError);
}

void TranscriptIndex::finish(const QString& error)
{
    // Several reads can fail one after the other; only the first ends the run and sends its
    // signals.
    if (!m_running)
        return;
    if (!error.isEmpty())
        qCWarning(lcTranscripts).noquote() << "Terminal sessions not indexed:" << error;
    m_lastError = error;
    m_running = false;
    // A failed listing is tried again in full next time.
    if (error.isEmpty() || m_done > 0)
        m_lastRunStartedAt = m_runStartedAt;
    // Files still waiting are given up, so a run that failed halfway starts no more of them.
    m_toRead.clear();
    m_reading = 0;
    Q_EMIT progressChanged();
    Q_EMIT indexed();
    Q_EMIT finished();
    // Comes after the signals, because start() clears the error and the total that a listener to
    // finished() may want to read.
    if (m_again) {
        const bool full = m_againFull;
        // Cleared before the start, so that a request made during the new run is not lost.
        m_again = m_againFull = false;
        start(full);
    }
}
