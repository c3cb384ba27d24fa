#include "ui/state/SessionSql.h"

#include "common/JsonRead.h"
#include "ui/state/SessionDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <sqlite3.h>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// Files up to this size get a full structural check when opened; larger archives are checked as
// they are read, so that start-up stays quick.
constexpr qint64 QuickCheckLimit = 256LL * 1024 * 1024;

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return m_rc == SQLITE_OK; }
    int rc() const { return m_rc; }

    void bind(const QString& text) { bind(text.toStdString()); }
    void bind(const std::string& text)
    {
        sqlite3_bind_text(m_stmt, ++m_index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(double value) { sqlite3_bind_double(m_stmt, ++m_index, value); }
    void bind(qint64 value) { sqlite3_bind_int64(m_stmt, ++m_index, value); }
    void bindNull() { sqlite3_bind_null(m_stmt, ++m_index); }
    void bindBlob(const std::string& bytes)
    {
        sqlite3_bind_blob(m_stmt, ++m_index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step()
    {
        m_rc = sqlite3_step(m_stmt);
        return m_rc;
    }

    std::string_view text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_stmt, column)))
                    : std::string_view();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_index = 0;
};

bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_CANTOPEN;
}

std::optional<Json> parseRecord(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::string dump(const Json& record)
{
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// orvan_tool_match(tools, needle): whether one of the tool names (one per line) holds the needle.
void toolMatch(sqlite3_context* context, int, sqlite3_value** args)
{
    const auto* tools = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
    if (!tools || !needle) {
        sqlite3_result_int(context, 0);
        return;
    }
    const std::string_view all(tools, size_t(sqlite3_value_bytes(args[0])));
    const std::string_view wanted(needle, size_t(sqlite3_value_bytes(args[1])));
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        if (all.substr(start, end - start).find(wanted) != std::string_view::npos) {
            sqlite3_result_int(context, 1);
            return;
        }
        start = end + 1;
    }
    sqlite3_result_int(context, 0);
}

// Needles of one or two characters are below what the trigram index finds. Each record keeps
// the set of character pairs its texts hold (a bit per pair of character classes), so that
// such a search reads the text of only the records that can hold the needle. Printable ASCII
// other than capitals (the texts are folded) has a class of its own; every other character
// shares one of ten, which makes a match possible, never certain, and the text decides. A text's
// last character is paired with the end, so that one character alone is found too.
constexpr int PairClasses = 80;
constexpr int PairBytes = PairClasses * PairClasses / 8;

int pairClass(char32_t c)
{
    if (c >= 0x20 && c < 'A')
        return int(c - 0x20) + 1;
    if (c > 'Z' && c <= 0x7E)
        return int(c - '[') + 34;
    return 70 + int(c % 10);
}

template <typename Visit> void forEachCodePoint(std::string_view utf8, Visit visit)
{
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC0 ? 2
                                          : 1;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + size_t(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        visit(c);
        i += size_t(length);
    }
}

void addPairs(std::string& signature, std::string_view text)
{
    int previous = -1;
    auto set = [&](int first, int second) {
        const int bit = first * PairClasses + second;
        signature[size_t(bit / 8)] = char(signature[size_t(bit / 8)] | (1 << (bit % 8)));
    };
    forEachCodePoint(text, [&](char32_t c) {
        const int current = pairClass(c);
        if (previous >= 0)
            set(previous, current);
        previous = current;
    });
    if (previous >= 0)
        set(previous, 0);
}

std::string pairSignature(std::initializer_list<std::string_view> texts)
{
    std::string signature(PairBytes, '\0');
    for (std::string_view text : texts)
        addPairs(signature, text);
    return signature;
}

// orvan_pairs(text, ...): the pair set of the texts, as stored beside each record.
void pairsOf(sqlite3_context* context, int count, sqlite3_value** args)
{
    std::string signature(PairBytes, '\0');
    for (int i = 0; i < count; ++i) {
        if (const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[i])))
            addPairs(signature, std::string_view(text, size_t(sqlite3_value_bytes(args[i]))));
    }
    sqlite3_result_blob(context, signature.data(), int(signature.size()), SQLITE_TRANSIENT);
}

// orvan_pairs_hold(pairs, needle): whether texts with these pairs can hold a needle of one or
// two characters (a longer needle, or a missing set, is always possible).
void pairsHold(sqlite3_context* context, int, sqlite3_value** args)
{
    const auto* bits = static_cast<const unsigned char*>(sqlite3_value_blob(args[0]));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
    std::vector<int> classes;
    if (needle) {
        forEachCodePoint(std::string_view(needle, size_t(sqlite3_value_bytes(args[1]))),
                         [&](char32_t c) { classes.push_back(pairClass(c)); });
    }
    if (!bits || sqlite3_value_bytes(args[0]) != PairBytes || classes.empty() ||
        classes.size() > 2) {
        sqlite3_result_int(context, 1);
        return;
    }
    auto has = [&](int bit) {
        return (bits[bit / 8] >> (bit % 8)) & 1;
    };
    bool possible = false;
    if (classes.size() == 2) {
        possible = has(classes[0] * PairClasses + classes[1]);
    } else {
        for (int second = 0; second < PairClasses && !possible; ++second)
            possible = has(classes[0] * PairClasses + second);
    }
    sqlite3_result_int(context, possible ? 1 : 0);
}

// Case folding for the search: the texts are stored and searched lower-cased, so that matching
// is a plain substring test for every script, not only ASCII.
std::string folded(const QString& text)
{
    return text.toLower().toStdString();
}

QString setAsideName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    return aside;
}

} // namespace

SessionSql::SessionSql(sqlite3* db)
    : m_db(db)
{
}

SessionSql::~SessionSql()
{
    sqlite3_close_v2(m_db);
}

Failure SessionSql::failure(const char* what) const
{
    return Failure{
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db)))};
}

Result<void> SessionSql::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        return Failure{text};
    }
    return {};
}

namespace {

// The format (user_version) a database file's header gives, read from the bytes themselves: a
// newer app's file may hold what this SQLite cannot parse. None when it is no database file.
std::optional<int> headerFormat(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return std::nullopt;
    const auto byte = [&](int i) {
        return quint32(quint8(header[i]));
    };
    return int(qint32(byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63)));
}

Failure newerFormat(const QString& path, int found)
{
    return Failure{QStringLiteral("%1 was written by a newer version of the app (format %2)")
                       .arg(path)
                       .arg(found)};
}

// Opens and checks one file; `damaged` tells whether the file itself is at fault, `newer`
// whether it is of a format newer than `version` (then nothing in it was changed).
Result<std::unique_ptr<SessionSql>> tryOpen(const QString& path, int version, bool& damaged,
                                            bool& newer,
                                            std::unique_ptr<SessionSql> (*wrap)(sqlite3*))
{
    damaged = false;
    newer = false;
    // A newer app's file is refused before anything here could change it: not even its journal
    // mode is set.
    if (const auto format = headerFormat(path); format && *format > version) {
        newer = true;
        return newerFormat(path, *format);
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc =
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const bool existed = QFileInfo::exists(path);
    auto fail = [&](int code) -> Failure {
        // Only a file that is there can be at fault; a missing folder or a denied path is not.
        damaged = existed && isDamage(code);
        Failure f{
            QStringLiteral("Could not open %1: %2")
                .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)))};
        sqlite3_close_v2(db);
        return f;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // The header may not hold the format yet: a committed change can still be in the write-ahead
    // log. Reading it parses no schema; a newer file's log is not merged when it is closed.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    {
        sqlite3_stmt* stmt = nullptr;
        int found = 0;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            found = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        if (found > version) {
            sqlite3_close_v2(db);
            newer = true;
            return newerFormat(path, found);
        }
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // WAL keeps every committed transaction readable after a kill at any moment; FULL makes the
    // commit reach the disk before it is reported.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "SELECT count(*) FROM sqlite_schema"}) {
        rc = sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc);
    }
    if (QFileInfo(path).size() <= QuickCheckLimit) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
        std::string verdict;
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            return fail(rc);
        if (verdict != "ok") {
            sqlite3_close_v2(db);
            damaged = true;
            return Failure{
                QStringLiteral("%1 is damaged: %2").arg(path, QString::fromStdString(verdict))};
        }
    }
    sqlite3_create_function_v2(db, "orvan_tool_match", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               toolMatch, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "orvan_pairs", -1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               pairsOf, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "orvan_pairs_hold", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               pairsHold, nullptr, nullptr, nullptr);
    return wrap(db);
}

} // namespace

Result<std::unique_ptr<SessionSql>> SessionSql::open(const QString& path, int version,
                                                     QString* setAside)
{
    auto wrap = [](sqlite3* db) {
        return std::unique_ptr<SessionSql>(new SessionSql(db));
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool damaged = false;
        bool newer = false;
        auto opened = tryOpen(path, version, damaged, newer, wrap);
        if (newer)
            return Failure{opened.error()};
        if (opened) {
            auto migrated = opened.value()->migrate(version);
            if (migrated)
                return opened;
            damaged = isDamage(sqlite3_extended_errcode(opened.value()->m_db));
            if (!damaged || attempt > 0)
                return Failure{migrated.error()};
            opened.value().reset();
        } else if (!damaged || attempt > 0) {
            return Failure{opened.error()};
        }
        // Keep the damaged file (and its log) for the user; start afresh beside it.
        const QString aside = setAsideName(path);
        if (!QFile::rename(path, aside))
            return Failure{QStringLiteral("%1 is unreadable and could not be set aside").arg(path)};
        for (const char* suffix : {"-wal", "-shm"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
        }
        // What still reads goes into the new file; the damaged one stays as it was.
        auto fresh = tryOpen(path, version, damaged, newer, wrap);
        if (!fresh)
            return Failure{fresh.error()};
        if (auto migrated = fresh.value()->migrate(version); !migrated)
            return Failure{migrated.error()};
        const Salvage kept = fresh.value()->salvageFrom(aside);
        const QString note =
            QStringLiteral("The session database %1 was damaged; it is kept as %2. %3 saved "
                           "session(s) and %4 archived session(s) could still be read and were "
                           "carried over.")
                .arg(path, aside)
                .arg(kept.sessions)
                .arg(kept.archived);
        qWarning().noquote() << note;
        if (setAside)
            *setAside = note;
        return fresh;
    }
    return Failure{QStringLiteral("Could not open %1").arg(path)};
}

int SessionSql::version() const
{
    Statement st(m_db, "PRAGMA user_version");
    return st.step() == SQLITE_ROW ? int(st.integer(0)) : 0;
}

Result<void> SessionSql::migrate(int target)
{
    struct Step {
        int version;
        const char* sql;
    };
    static const Step steps[] = {
        {1, R"sql(
            CREATE TABLE sessions(
                pk INTEGER PRIMARY KEY,
                id TEXT NOT NULL UNIQUE,
                cwd TEXT NOT NULL,
                createdAt REAL NOT NULL,
                completedAt REAL NOT NULL,
                totalCost REAL NOT NULL,
                toolsLower TEXT NOT NULL,
                record TEXT NOT NULL);
            CREATE INDEX sessions_cwd ON sessions(cwd);
            CREATE INDEX sessions_createdAt ON sessions(createdAt);
            CREATE INDEX sessions_completedAt ON sessions(completedAt);
            CREATE INDEX sessions_totalCost ON sessions(totalCost);
            CREATE VIRTUAL TABLE sessions_text USING fts5(
                messageText, title, tokenize = 'trigram case_sensitive 1');
            PRAGMA user_version = 1;
        )sql"},
        {2, R"sql(
            CREATE TABLE active_sessions(id TEXT PRIMARY KEY, record TEXT NOT NULL);
            PRAGMA user_version = 2;
        )sql"},
        // The browser's card of each record, so that a search reads no conversation. Records
        // archived before have none until they are read once.
        {3, R"sql(
            ALTER TABLE sessions ADD COLUMN card TEXT;
            PRAGMA user_version = 3;
        )sql"},
        // The character pairs of each record's texts, for needles too short for the index.
        {4, R"sql(
            CREATE TABLE sessions_pairs(pk INTEGER PRIMARY KEY, pairs BLOB NOT NULL);
            INSERT INTO sessions_pairs(pk, pairs)
                SELECT rowid, orvan_pairs(messageText, title) FROM sessions_text;
            PRAGMA user_version = 4;
        )sql"},
        // A saved session's messages apart from the rest of its record, so that a start reads
        // the few fields the sidebar shows and each conversation only when it is needed.
        {5, R"sql(
            ALTER TABLE active_sessions ADD COLUMN messages TEXT NOT NULL DEFAULT '[]';
            UPDATE active_sessions
                SET messages = CASE json_type(record, '$.messages')
                                   WHEN 'array' THEN json_extract(record, '$.messages')
                                   ELSE '[]' END,
                    record = json_remove(record, '$.messages')
                WHERE json_valid(record);
            PRAGMA user_version = 5;
        )sql"},
        // Sessions the `claude` CLI recorded elsewhere share the search: where each row comes
        // from, its transcript's file and stamp, and the CLI's id, by which a conversation run
        // here is told apart from its own transcript.
        {6, R"sql(
            ALTER TABLE sessions ADD COLUMN source TEXT NOT NULL DEFAULT 'orvan';
            ALTER TABLE sessions ADD COLUMN claudeSessionId TEXT;
            ALTER TABLE sessions ADD COLUMN filePath TEXT;
            ALTER TABLE sessions ADD COLUMN fileSize INTEGER;
            ALTER TABLE sessions ADD COLUMN fileModified INTEGER;
            UPDATE sessions SET claudeSessionId = json_extract(record, '$.claudeSessionId')
                WHERE json_valid(record);
            CREATE INDEX sessions_claudeSessionId ON sessions(claudeSessionId);
            CREATE UNIQUE INDEX sessions_filePath ON sessions(filePath);
            PRAGMA user_version = 6;
        )sql"},
    };
    for (const Step& step : steps) {
        if (step.version > target || step.version <= version())
            continue;
        if (auto begun = exec("BEGIN IMMEDIATE"); !begun)
            return Failure{
                QStringLiteral("Could not upgrade the session database: %1").arg(begun.error())};
        auto done = exec(step.sql);
        if (done)
            done = exec("COMMIT");
        if (!done) {
            (void)exec("ROLLBACK");
            return Failure{
                QStringLiteral("Could not upgrade the session database: %1").arg(done.error())};
        }
    }
    return {};
}

namespace {

class Transaction {
public:
    explicit Transaction(SessionSql& sql)
        : m_sql(sql)
    {
        m_begun = m_sql.exec("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (m_begun && !m_done)
            (void)m_sql.exec("ROLLBACK");
    }
    Result<void> begun() const { return m_begun; }
    Result<void> commit()
    {
        auto result = m_sql.exec("COMMIT");
        m_done = result.ok();
        return result;
    }

private:
    SessionSql& m_sql;
    Result<void> m_begun;
    bool m_done = false;
};

} // namespace

Result<void> SessionSql::putArchiveRecord(const Json& record)
{
    return putRow(record, JsonRead::text(record.value("messageText", Json())).toStdString(),
                  std::nullopt);
}

Result<void> SessionSql::putRow(const Json& record, const std::string& rowText,
                                const std::optional<RowFile>& file)
{
    Transaction tx(*this);
    if (auto begun = tx.begun(); !begun)
        return begun;
    const std::string id = record.value("id", std::string());
    {
        Statement old(m_db, "SELECT pk FROM sessions WHERE id = ?");
        old.bind(id);
        const int rc = old.step();
        if (rc == SQLITE_ROW) {
            const qint64 pk = old.integer(0);
            Statement dropText(m_db, "DELETE FROM sessions_text WHERE rowid = ?");
            dropText.bind(pk);
            Statement drop(m_db, "DELETE FROM sessions WHERE pk = ?");
            drop.bind(pk);
            Statement dropPairs(m_db, "DELETE FROM sessions_pairs WHERE pk = ?");
            dropPairs.bind(pk);
            if (dropText.step() != SQLITE_DONE || drop.step() != SQLITE_DONE ||
                (version() >= 4 && dropPairs.step() != SQLITE_DONE))
                return failure("Could not replace the archived session");
        } else if (rc != SQLITE_DONE) {
            return failure("Could not archive the session");
        }
    }
    std::string tools;
    for (const Json& tool : record.value("toolsUsed", Json::array())) {
        if (!tool.is_string())
            continue;
        if (!tools.empty())
            tools += '\n';
        tools += folded(QString::fromStdString(tool.get<std::string>()));
    }
    auto number = [&](const char* key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    // A file opened at an older format (by the upgrade tests) has no card column yet.
    const bool cards = version() >= 3;
    const bool sources = version() >= 6;
    if (file && !sources)
        return failure("Could not index the transcript");
    Statement insert(m_db, sources ? "INSERT INTO sessions(id, cwd, createdAt, completedAt, "
                                     "totalCost, toolsLower, record, card, source, "
                                     "claudeSessionId, filePath, fileSize, fileModified) "
                                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                           : cards ? "INSERT INTO sessions(id, cwd, createdAt, completedAt, "
                                     "totalCost, toolsLower, record, card) "
                                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?)"
                                   : "INSERT INTO sessions(id, cwd, createdAt, completedAt, "
                                     "totalCost, toolsLower, record) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert.bind(id);
    insert.bind(record.value("cwd", std::string()));
    insert.bind(number("createdAt"));
    insert.bind(number("completedAt"));
    insert.bind(number("totalCost"));
    insert.bind(tools);
    insert.bind(dump(record));
    if (cards)
        insert.bind(dump(SessionRecords::cardToJson(SessionRecords::archiveCard(record))));
    if (sources) {
        insert.bind(
            std::string(file ? SessionRecords::SourceTerminal : SessionRecords::SourceOrvan));
        if (const auto claude = JsonRead::optionalText(record, "claudeSessionId"))
            insert.bind(claude->toStdString());
        else
            insert.bindNull();
        if (file) {
            insert.bind(file->path.toStdString());
            insert.bind(file->size);
            insert.bind(file->modifiedAt);
        } else {
            insert.bindNull();
            insert.bindNull();
            insert.bindNull();
        }
    }
    if (insert.step() != SQLITE_DONE)
        return failure("Could not archive the session");
    const qint64 pk = sqlite3_last_insert_rowid(m_db);
    const std::string messageText = folded(QString::fromStdString(rowText));
    const std::string title = folded(JsonRead::text(record.value("title", Json())));
    Statement text(m_db, "INSERT INTO sessions_text(rowid, messageText, title) VALUES(?, ?, ?)");
    text.bind(pk);
    text.bind(messageText);
    text.bind(title);
    if (text.step() != SQLITE_DONE)
        return failure("Could not index the archived session");
    if (version() >= 4) {
        Statement pairs(m_db, "INSERT INTO sessions_pairs(pk, pairs) VALUES(?, ?)");
        pairs.bind(pk);
        pairs.bindBlob(pairSignature({messageText, title}));
        if (pairs.step() != SQLITE_DONE)
            return failure("Could not index the archived session");
    }
    if (auto committed = tx.commit(); !committed)
        return committed;
    return {};
}

Result<std::optional<Json>> SessionSql::getArchiveRecord(const QString& id)
{
    Statement st(m_db, "SELECT record FROM sessions WHERE id = ?");
    st.bind(id);
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return std::optional<Json>();
    if (rc != SQLITE_ROW)
        return failure("Could not read the archived session");
    return parseRecord(st.text(0));
}

namespace {

using SqlArg = std::variant<std::string, double, qint64>;

// The WHERE and ORDER of a search, and the values its placeholders take.
std::string searchClause(const SearchFilter& filter, std::vector<SqlArg>& args, int version)
{
    std::string sql = " FROM sessions WHERE 1";
    if (version >= 6) {
        if (filter.source) {
            sql += " AND source = ?";
            args.emplace_back(filter.source->toStdString());
        }
        // A conversation run here is listed once: the CLI's own transcript of it is left out,
        // whether the session is archived or still live.
        sql += " AND NOT (source = 'terminal' AND claudeSessionId IN ("
               "SELECT claudeSessionId FROM sessions WHERE source = 'orvan'"
               " AND claudeSessionId IS NOT NULL"
               " UNION SELECT json_extract(record, '$.claudeSessionId') FROM active_sessions"
               " WHERE json_valid(record)"
               " AND json_extract(record, '$.claudeSessionId') IS NOT NULL))";
    }
    if (filter.cwd) {
        sql += " AND cwd = ?";
        args.emplace_back(filter.cwd->toStdString());
    }
    if (filter.text && !filter.text->isEmpty()) {
        const QString needle = filter.text->toLower();
        const std::string n = needle.toStdString();
        // The trigram index finds substrings of three characters or more; a shorter needle is
        // looked for in the stored lower-cased text directly.
        if (needle.toUcs4().size() >= 3) {
            std::string phrase = "\"";
            for (char c : n)
                phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            phrase += '"';
            sql += " AND (pk IN (SELECT rowid FROM sessions_text WHERE sessions_text MATCH ?)"
                   " OR orvan_tool_match(toolsLower, ?))";
            args.emplace_back("{messageText title} : " + phrase);
            args.emplace_back(n);
        } else {
            // Only records whose pairs allow the needle have their text read, one by one in the
            // order shown, so that the search stops at the page's end.
            sql += " AND (orvan_tool_match(toolsLower, ?) OR (pk IN (SELECT pk FROM sessions_pairs"
                   " WHERE orvan_pairs_hold(pairs, ?)) AND EXISTS(SELECT 1 FROM sessions_text"
                   " WHERE rowid = sessions.pk AND (instr(messageText, ?) > 0"
                   " OR instr(title, ?) > 0))))";
            for (int i = 0; i < 4; ++i)
                args.emplace_back(n);
        }
    }
    if (filter.dateFrom && *filter.dateFrom != 0) {
        sql += " AND createdAt >= ?";
        args.emplace_back(*filter.dateFrom);
    }
    if (filter.dateTo && *filter.dateTo != 0) {
        sql += " AND createdAt <= ?";
        args.emplace_back(*filter.dateTo);
    }
    if (filter.minCost) {
        sql += " AND totalCost >= ?";
        args.emplace_back(*filter.minCost);
    }
    if (filter.maxCost) {
        sql += " AND totalCost <= ?";
        args.emplace_back(*filter.maxCost);
    }
    // Equal times keep the order of the ids, as a walk of the records by key would.
    sql += " ORDER BY completedAt DESC, id ASC LIMIT ? OFFSET ?";
    args.emplace_back(qint64(std::max(0, filter.limit)));
    args.emplace_back(qint64(std::max(0, filter.offset)));
    return sql;
}

} // namespace

Result<QList<Json>> SessionSql::search(const SearchFilter& filter)
{
    std::vector<SqlArg> args;
    Statement st(m_db, "SELECT record" + searchClause(filter, args, version()));
    if (!st.prepared())
        return failure("Could not search the archive");
    for (const auto& arg : args)
        std::visit([&](const auto& value) { st.bind(value); }, arg);
    QList<Json> records;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto record = parseRecord(st.text(0)))
            records.append(std::move(*record));
    }
    if (rc != SQLITE_DONE)
        return failure("Could not search the archive");
    return records;
}

Result<QList<SessionRecords::ArchiveCard>> SessionSql::searchCards(const SearchFilter& filter)
{
    std::vector<SqlArg> args;
    // The record is read only for a row archived before cards were kept.
    Statement st(m_db, "SELECT pk, card, CASE WHEN card IS NULL THEN record END" +
                           searchClause(filter, args, version()));
    if (!st.prepared())
        return failure("Could not search the archive");
    for (const auto& arg : args)
        std::visit([&](const auto& value) { st.bind(value); }, arg);
    QList<SessionRecords::ArchiveCard> cards;
    std::vector<std::pair<qint64, std::string>> filled;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto card = parseRecord(st.text(1))) {
            cards.append(SessionRecords::cardFromJson(*card));
        } else if (auto record = parseRecord(st.text(2))) {
            cards.append(SessionRecords::archiveCard(*record));
            filled.emplace_back(st.integer(0), dump(SessionRecords::cardToJson(cards.last())));
        }
    }
    if (rc != SQLITE_DONE)
        return failure("Could not search the archive");
    // Kept, so that the next search of these rows reads no conversation either.
    for (const auto& [pk, card] : filled) {
        Statement keep(m_db, "UPDATE sessions SET card = ? WHERE pk = ?");
        keep.bind(card);
        keep.bind(pk);
        (void)keep.step();
    }
    return cards;
}

Result<void> SessionSql::deleteArchiveRecord(const QString& id)
{
    Transaction tx(*this);
    if (auto begun = tx.begun(); !begun)
        return begun;
    if (auto deleted = deleteRows("id = ?", id); !deleted)
        return deleted;
    return tx.commit();
}

Result<void> SessionSql::deleteRows(const char* where, const QString& key)
{
    const std::string rows = std::string("(SELECT pk FROM sessions WHERE ") + where + ")";
    Statement dropText(m_db, "DELETE FROM sessions_text WHERE rowid IN " + rows);
    dropText.bind(key);
    Statement dropPairs(m_db, "DELETE FROM sessions_pairs WHERE pk IN " + rows);
    dropPairs.bind(key);
    Statement drop(m_db, std::string("DELETE FROM sessions WHERE ") + where);
    drop.bind(key);
    if (dropText.step() != SQLITE_DONE || (version() >= 4 && dropPairs.step() != SQLITE_DONE) ||
        drop.step() != SQLITE_DONE)
        return failure("Could not delete the archived session");
    return {};
}

Result<QHash<QString, SessionRecords::FileStamp>> SessionSql::transcriptStamps()
{
    Statement st(m_db, "SELECT filePath, fileSize, fileModified FROM sessions "
                       "WHERE source = 'terminal'");
    QHash<QString, SessionRecords::FileStamp> stamps;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const auto path = st.text(0);
        stamps.insert(QString::fromUtf8(path.data(), qsizetype(path.size())),
                      SessionRecords::FileStamp{st.integer(1), st.integer(2)});
    }
    if (rc != SQLITE_DONE)
        return failure("Could not read the terminal sessions' index");
    return stamps;
}

Result<void> SessionSql::putTranscript(const SessionRecords::TranscriptEntry& entry)
{
    return putRow(entry.record, entry.text, RowFile{entry.path, entry.size, entry.modifiedAt});
}

Result<void> SessionSql::dropTranscripts(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    Transaction tx(*this);
    if (auto begun = tx.begun(); !begun)
        return begun;
    for (const QString& path : paths)
        if (auto deleted = deleteRows("filePath = ?", path); !deleted)
            return deleted;
    return tx.commit();
}

Result<QStringList> SessionSql::allProjects()
{
    Statement st(m_db, "SELECT DISTINCT cwd FROM sessions WHERE cwd != '' ORDER BY cwd");
    QStringList projects;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const auto text = st.text(0);
        projects.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    if (rc != SQLITE_DONE)
        return failure("Could not list the archived projects");
    return projects;
}

Result<qint64> SessionSql::archiveCount()
{
    Statement st(m_db, version() >= 6 ? "SELECT count(*) FROM sessions WHERE source = 'orvan'"
                                      : "SELECT count(*) FROM sessions");
    if (st.step() != SQLITE_ROW)
        return failure("Could not count the archived sessions");
    return st.integer(0);
}

Result<void> SessionSql::putActiveSession(const Session& session)
{
    const std::string record = dump(SessionRecords::savedSession(session));
    // Messages still unread stay as they were saved: only what was read can be written back.
    if (!session.messagesLoaded) {
        Statement st(m_db, "UPDATE active_sessions SET record = ? WHERE id = ?");
        st.bind(record);
        st.bind(session.id);
        if (st.step() != SQLITE_DONE)
            return failure("Could not save the session");
        return {};
    }
    Statement st(m_db, "INSERT INTO active_sessions(id, record, messages) VALUES(?, ?, ?) "
                       "ON CONFLICT(id) DO UPDATE SET record = excluded.record, "
                       "messages = excluded.messages");
    st.bind(session.id);
    st.bind(record);
    st.bind(dump(SessionRecords::savedMessages(session.messages)));
    if (st.step() != SQLITE_DONE)
        return failure("Could not save the session");
    return {};
}

Result<void> SessionSql::deleteActiveSession(const QString& id)
{
    Statement st(m_db, "DELETE FROM active_sessions WHERE id = ?");
    st.bind(id);
    if (st.step() != SQLITE_DONE)
        return failure("Could not delete the saved session");
    return {};
}

namespace {

// Calls `row` for each row of `table` that reads, in rowid order, stepping over damaged
// stretches: after a failed read the next search starts further on, 1, 2, 4 … rowids ahead.
// False when the columns could not be asked for at all.
template <typename Row>
bool readAround(sqlite3* db, const char* table, const char* columns, Row row)
{
    const std::string sql = std::string("SELECT rowid, ") + columns + " FROM " + table +
                            " WHERE rowid > ? ORDER BY rowid LIMIT 1";
    qint64 after = std::numeric_limits<qint64>::min();
    int failures = 0;
    while (failures < 64) {
        Statement st(db, sql);
        if (!st.prepared())
            return after != std::numeric_limits<qint64>::min() || failures > 0;
        st.bind(after);
        const int rc = st.step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            // The shift stays below the sign bit; past the largest rowid there is nothing to read.
            const qint64 jump = qint64(1) << std::min(failures, 62);
            const qint64 from = after == std::numeric_limits<qint64>::min() ? 0 : after;
            if (from > std::numeric_limits<qint64>::max() - jump)
                return true;
            after = from + jump;
            ++failures;
            continue;
        }
        failures = 0;
        after = st.integer(0);
        row(st);
    }
    return true;
}

} // namespace

SessionSql::Salvage SessionSql::salvageFrom(const QString& damagedPath)
{
    Salvage kept;
    // A copy is read, so that nothing touches the file kept for the user (opening a database
    // may replay or clear its log).
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return kept;
    const QString copy = scratch.filePath(QStringLiteral("damaged.sqlite3"));
    if (!QFile::copy(damagedPath, copy))
        return kept;
    if (QFileInfo::exists(damagedPath + QLatin1String("-wal")))
        QFile::copy(damagedPath + QLatin1String("-wal"), copy + QLatin1String("-wal"));
    sqlite3* old = nullptr;
    const QByteArray name = QFile::encodeName(copy);
    if (sqlite3_open_v2(name.constData(), &old, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(old);
        return kept;
    }
    // Files from before messages were kept apart hold them in the record.
    const auto keepSession = [&](const Statement& st, bool apart) {
        auto record = parseRecord(st.text(2));
        if (!record)
            return;
        if (apart) {
            const std::string_view text = st.text(3);
            Json messages = Json::parse(text.begin(), text.end(), nullptr, false);
            if (!messages.is_array())
                return;
            (*record)["messages"] = std::move(messages);
        }
        auto session = SessionRecords::sessionFromSaved(std::move(*record));
        if (!session || !session->messagesLoaded)
            return;
        Statement exists(m_db, "SELECT 1 FROM active_sessions WHERE id = ?");
        exists.bind(session->id);
        if (exists.step() == SQLITE_ROW)
            return;
        if (putActiveSession(*session))
            ++kept.sessions;
    };
    if (!readAround(old, "active_sessions", "id, record, messages",
                    [&](const Statement& st) { keepSession(st, true); }))
        readAround(old, "active_sessions", "id, record",
                   [&](const Statement& st) { keepSession(st, false); });
    readAround(old, "sessions", "record", [&](const Statement& st) {
        auto record = parseRecord(st.text(1));
        if (!record || !record->contains("id") || !SessionRecords::sessionFromArchive(*record, 0))
            return;
        // The CLI's transcripts are indexed again from their files.
        if (JsonRead::text(*record, "source") == QLatin1String(SessionRecords::SourceTerminal))
            return;
        if (putArchiveRecord(*record))
            ++kept.archived;
    });
    sqlite3_close_v2(old);
    return kept;
}

Result<QList<SessionPtr>> SessionSql::allActiveSessions()
{
    Statement st(m_db, "SELECT record FROM active_sessions ORDER BY id");
    QList<SessionPtr> sessions;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        auto record = parseRecord(st.text(0));
        auto session = record ? SessionRecords::sessionFromSaved(std::move(*record)) : std::nullopt;
        if (session) {
            session->messagesLoaded = false;
            session->messages.clear();
            sessions.append(std::make_shared<const Session>(std::move(*session)));
        } else {
            qWarning() << "Skipped an unreadable saved session";
        }
    }
    if (rc != SQLITE_DONE)
        return failure("Could not load the saved sessions");
    return sessions;
}

Result<MessageList> SessionSql::activeSessionMessages(const QString& id)
{
    Statement st(m_db, "SELECT messages FROM active_sessions WHERE id = ?");
    st.bind(id);
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return Failure{QStringLiteral("The saved session is gone")};
    if (rc != SQLITE_ROW)
        return failure("Could not read the saved conversation");
    const std::string_view text = st.text(0);
    Json list = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!list.is_array())
        return Failure{QStringLiteral("The saved conversation is damaged")};
    return SessionRecords::messagesFromSaved(std::move(list));
}
