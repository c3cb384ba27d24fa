#pragma once

#include "common/Result.h"
#include "ui/state/Records.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class SessionSql;

// What the archive search keeps; every part is optional.
struct SearchFilter {
    std::optional<QString> cwd;     // equal
    std::optional<QString> text;    // in the message text, the title or a tool's name, any case
    std::optional<double> dateFrom; // createdAt bounds; 0 does not filter
    std::optional<double> dateTo;
    std::optional<double> minCost; // totalCost bounds; 0 filters
    std::optional<double> maxCost;
    // SessionRecords::SourceOrvan or SourceTerminal; none gives both.
    std::optional<QString> source;
    int limit = 50;
    int offset = 0;
};

inline constexpr const char* DatabaseNotInitialized =
    "SessionDatabase not initialized. Call init() first.";

// The archive and the saved live sessions, in one SQLite file. One connection lives on a thread of
// its own; every operation runs there, in the order issued, and its result comes back on the
// thread that made the SessionDatabase, from its event loop.
class SessionDatabase : public QObject {
    Q_OBJECT
public:
    template <typename T> using Callback = std::function<void(Result<T>)>;

    explicit SessionDatabase(const QString& filePath, QObject* parent = nullptr);
    // Waits for the operations already issued, then closes.
    ~SessionDatabase() override;

    // "orvan-sessions" in the app data folder.
    static Result<QString> defaultPath();

    QString filePath() const { return m_filePath; }

    // Opens the file (upgrading it) unless it is open. A file that cannot be opened or is
    // corrupt is set aside under a new name and an empty database takes its place.
    void init(Callback<void> done = {});
    void archiveSession(SessionPtr session, Callback<void> done = {});
    void getArchivedSession(const QString& id, Callback<std::optional<Json>> done);
    void searchSessions(const SearchFilter& filter, Callback<QList<Json>> done);
    // The same search, giving only what the browser's cards show.
    void searchCards(const SearchFilter& filter, Callback<QList<SessionRecords::ArchiveCard>> done);
    void deleteArchivedSession(const QString& id, Callback<void> done = {});
    void getAllProjects(Callback<QStringList> done);
    void getSessionCount(Callback<qint64> done);
    // The CLI's transcripts in the search (see SessionSql).
    void getTranscriptStamps(Callback<QHash<QString, SessionRecords::FileStamp>> done);
    void putTranscript(SessionRecords::TranscriptEntry entry, Callback<void> done = {});
    void dropTranscripts(const QStringList& paths, Callback<void> done = {});
    void saveActiveSession(SessionPtr session, Callback<void> done = {});
    void deleteActiveSession(const QString& id, Callback<void> done = {});
    // Saved live sessions in ascending id order, as they were saved but without their messages.
    void loadAllActiveSessions(Callback<QList<SessionPtr>> done);
    // One saved session's messages, read and built on the database's thread.
    void loadSessionMessages(const QString& id, Callback<MessageList> done);

Q_SIGNALS:
    // The file was unreadable and has been set aside; `message` says where it went.
    void fileSetAside(const QString& message);

private:
    template <typename T> void run(std::function<Result<T>(SessionSql&)> job, Callback<T> done);

    QString m_filePath;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;                        // lives on m_thread; owns the connection
    std::shared_ptr<std::unique_ptr<SessionSql>> m_sql; // touched on m_thread only
};
