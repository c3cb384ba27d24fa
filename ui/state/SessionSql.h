#pragma once

#include "common/Result.h"
#include "ui/state/Records.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

struct SearchFilter;
struct sqlite3;
struct sqlite3_stmt;

// The session database's one connection and its statements. Not thread-safe: SessionDatabase
// keeps it on a thread of its own; tests and benchmarks may drive it directly.
class SessionSql {
public:
    static constexpr int CurrentVersion = 6;

    ~SessionSql();
    SessionSql(const SessionSql&) = delete;
    SessionSql& operator=(const SessionSql&) = delete;

    // Opens `path` and upgrades it to `version`. A file that is not a database or is damaged is
    // renamed aside (never deleted) and a new one is made; `setAside` then tells where it went.
    static Result<std::unique_ptr<SessionSql>>
    open(const QString& path, int version = CurrentVersion, QString* setAside = nullptr);

    int version() const;

    Result<void> putArchiveRecord(const Json& record);
    Result<std::optional<Json>> getArchiveRecord(const QString& id);
    Result<QList<Json>> search(const SearchFilter& filter);
    // The same matches as cards: what the browser shows, without the conversations.
    Result<QList<SessionRecords::ArchiveCard>> searchCards(const SearchFilter& filter);
    Result<void> deleteArchiveRecord(const QString& id);
    Result<QStringList> allProjects();
    // Sessions archived here (terminal ones are not counted).
    Result<qint64> archiveCount();

    // The CLI's transcripts in the archive's search: each kept file's stamp by path, an entry
    // put in place of the one of its path, and the entries of files that are gone removed.
    Result<QHash<QString, SessionRecords::FileStamp>> transcriptStamps();
    Result<void> putTranscript(const SessionRecords::TranscriptEntry& entry);
    Result<void> dropTranscripts(const QStringList& paths);

    // A session whose messages were never read keeps its saved ones.
    Result<void> putActiveSession(const Session& session);
    Result<void> deleteActiveSession(const QString& id);
    // Every saved session without its messages (`messagesLoaded` false), in ascending id order.
    Result<QList<SessionPtr>> allActiveSessions();
    Result<MessageList> activeSessionMessages(const QString& id);

    // For bulk loads: one transaction around many writes.
    Result<void> exec(const char* sql);

    // Carries what can still be read of a damaged database file into this one: every saved
    // session and archive record that reads whole. A damaged stretch is stepped over.
    struct Salvage {
        int sessions = 0;
        int archived = 0;
    };
    Salvage salvageFrom(const QString& damagedPath);

private:
    explicit SessionSql(sqlite3* db);
    Result<void> migrate(int version);
    Failure failure(const char* what) const;
    struct RowFile {
        QString path;
        qint64 size = 0;
        qint64 modifiedAt = 0;
    };
    // One archive row: `record` with `messageText` for its search, replacing the row of its id;
    // a transcript's row also records its file.
    Result<void> putRow(const Json& record, const std::string& messageText,
                        const std::optional<RowFile>& file);
    Result<void> deleteRows(const char* where, const QString& key);

    sqlite3* m_db = nullptr;
};
