// The sessions the `claude` CLI recorded, listed and read through the real sidecar. The transcripts
// are the pinned CLI's own, written against the mock Messages API: sessions run through the
// sidecar (whose live messages the transcripts must give back), one run in a "terminal" with
// CLAUDE_CONFIG_DIR, and damaged or grown copies of them.
#include "tests/sidecar/git/SidecarPeer.h"
#include "tests/sidecar/sessions/SidecarHarness.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// The project folder below projects() that holds the copies. refusals_data builds its paths from
// the same name, so both places have to agree.
const QString Copies = QStringLiteral("-copies");
// The exact text the reader must give an interruption note, compared as a whole in
// readGivesWhatTheLiveSessionSent.
constexpr char Interrupted[] = "Session interrupted by user";

// A file that cannot be opened and an empty one both give an empty array. Callers that need the
// difference check for it: the poll in liveSession simply tries again, and initTestCase refuses an
// empty m_base.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a path in a new project folder works. A short write counts
// as a failure. The file is closed on return, so a time set afterwards with setModified is not
// overwritten by a late flush.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Sets the access and the modification time alike. utimensat wants seconds and nanoseconds, so
// 1500 ms becomes 1 s and 500000000 ns. The split holds for times from 1970 on; an earlier one
// could give negative nanoseconds.
bool setModified(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const timespec when{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A fresh UUID without braces, the form used here for transcript file names and for record ids.
std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// A message as the app takes it in, whether it came live or from a transcript.
Json shown(const Json& message)
{
    Json out{{"role", message.value("role", "")},
             {"content", message.value("content", Json::array())},
             {"uuid", message.value("uuid", "")}};
    // Copied only when present, so that a main thread message and one with an empty parent do not
    // compare equal.
    if (message.contains("parentToolUseId"))
        out["parentToolUseId"] = message["parentToolUseId"];
    // Fields left out here, such as timestamp, sidechain and agentId, do not take part in
    // comparisons made through shown(); the tests check them on the read messages by themselves.
    return out;
}

std::vector<Json> shownAll(const std::vector<Json>& messages)
{
    std::vector<Json> out;
    for (const Json& m : messages)
        out.push_back(shown(m));
    return out;
}

// A message without a uuid still takes its place, as an empty string, so the result lines up with
// the input by index.
std::vector<std::string> uuids(const std::vector<Json>& messages)
{
    std::vector<std::string> out;
    for (const Json& m : messages)
        out.push_back(m.value("uuid", ""));
    return out;
}

// Joins the text blocks with nothing between them and passes over other kinds: text "a", a tool
// call and text "b" give "ab".
std::string textOf(const Json& message)
{
    std::string out;
    for (const Json& block : message.value("content", Json::array()))
        if (block.value("type", "") == "text")
            out += block.value("text", "");
    return out;
}

// Tells what a person typed from the other user messages: a tool result is a user message too, but
// holds a block that is not text, and a sub-agent's prompt carries parentToolUseId. The message
// must have "content", because indexing a const Json by an absent key is not allowed. Empty
// content counts as typed.
bool isTypedPrompt(const Json& m)
{
    if (m.value("role", "") != "user" || m.contains("parentToolUseId"))
        return false;
    for (const Json& block : m["content"])
        if (block.value("type", "") != "text")
            return false;
    return true;
}

// The main thread's messages a live session sends: the app makes the typed prompts and the notes
// of interruptions itself.
std::vector<Json> liveKind(const std::vector<Json>& read)
{
    std::vector<Json> out;
    // A sub-agent's prompt would pass this filter, as isTypedPrompt refuses it, so the input
    // should be a main thread's messages.
    for (const Json& m : read)
        if (!isTypedPrompt(m) && m.value("role", "") != "system")
            out.push_back(m);
    return out;
}

// Splits a transcript into lines that keep their line feed, so sizes of joined lines are byte
// offsets in the file. Blank lines are dropped and a last line without a feed would gain one; the
// offsets therefore hold for a file of whole, non-empty lines.
std::vector<QByteArray> linesOf(const QByteArray& bytes)
{
    std::vector<QByteArray> out;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.isEmpty())
            out.push_back(line + '\n');
    return out;
}

// Every page of a transcript, in order, with the replies that carried them.
template <typename Side>
std::vector<Json> readAll(Side& side, Json request, int limit, std::vector<Json>* replies = nullptr)
{
    std::vector<Json> messages;
    request["type"] = "transcripts:read";
    // The request is taken by value, so type, limit and cursor are set on a copy and callers can
    // use theirs again.
    request["limit"] = limit;
    qint64 cursor = 0;
    // The bound ends the loop even if the replies go on saying there is more.
    for (int page = 0; page < 10000; ++page) {
        request["cursor"] = cursor;
        const Json reply = side.request(request, 30000);
        // Stored before the success check, so the caller also sees the reply that failed; the
        // messages returned then are those of the pages before it.
        if (replies)
            replies->push_back(reply);
        if (!reply.value("success", false))
            return messages;
        // The default covers replies without messages, as a textOnly request gets them: those add
        // nothing and paging goes on.
        for (const Json& m : reply.value("messages", Json::array()))
            messages.push_back(m);
        // Each page starts at the byte where the one before it stopped. The cursor comes from the
        // reply and is not worked out here.
        cursor = reply.value("nextCursor", qint64(0));
        if (!reply.value("more", false))
            break;
    }
    return messages;
}

// Names, sizes and times of every file below `dir`.
std::map<QString, std::pair<qint64, qint64>> snapshot(const QString& dir)
{
    // Maps each path to its size and its time in milliseconds. Contents are not compared, so a
    // rewrite that kept both size and time would go unnoticed.
    std::map<QString, std::pair<qint64, qint64>> out;
    // Folders are listed as well because their time changes when an entry is made or removed in
    // them, which shows even a file that was created and deleted again. Linked folders are listed
    // but not entered.
    QDirIterator it(dir,
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // A folder gets the size -1, since its real size depends on the file system and says
        // nothing here.
        out[info.filePath()] = {info.isDir() ? -1 : info.size(),
                                info.lastModified().toMSecsSinceEpoch()};
    }
    return out;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order they are declared, all on this
// one object. initTestCase records the sessions, makes the copies and starts the peer; the tests
// after it share that state. Each _data slot runs just before its test, so its rows can use
// members set by then. The order matters at the end: lineBeingWrittenIsReadWhenWhole changes a
// copy, and cliFolderIsUntouched must run after all reads.
class TestTranscripts : public QObject {
    Q_OBJECT

    // A live session through the sidecar and what it said.
    struct Live {
        std::string id;
        // What was typed, in turn order; the list's firstPrompt and the prompts read back are
        // compared with it.
        std::vector<std::string> prompts;
        std::vector<Json> messages; // "session:message" events
    };

    // Runs the live sessions, whose transcripts land below its own home folder. Made in
    // initTestCase, so nothing may use it earlier.
    std::unique_ptr<SidecarHarness> m_harness;
    std::unique_ptr<SidecarPeer> m_peer; // reads $CLAUDE_CONFIG_DIR, with the harness's HOME
    // Holds all that belongs to the terminal run: its configuration, working folder, home and the
    // transcript outside.
    QTemporaryDir m_dir;
    // Given as CLAUDE_CONFIG_DIR both to the terminal run, which writes there, and to the peer,
    // which reads there.
    QString m_config;
    QString m_terminalCwd;
    // Taken from the name of the transcript the terminal run left, since the run is not asked for
    // its id.
    std::string m_terminalId;
    // Keyed by the name given to liveSession: "tool", "sub-agent" and "interrupted". A session
    // gets in once its transcript is known to hold its last message.
    std::map<std::string, Live> m_live;
    // Taken before the harness starts, as the lower bound for the timestamps of its sessions.
    qint64 m_started = 0;

    QByteArray m_base; // the transcript of the session with a tool call
    // From a copy's name in makeCopies to its path.
    std::map<std::string, QString> m_copies;
    // The copies' session ids and the terminal session's, newest first as their times were set.
    std::vector<std::string> m_newestFirst;
    // Runs parallel to m_newestFirst: the time at index i belongs to the session at index i, so
    // every insertion must be made in both.
    std::vector<QDateTime> m_times;
    qint64 m_insertedAt = 0; // where the damaged copies have their extra line
    QByteArray m_resultLine; // the tool result's line, with its line feed
    // The uuid of the record added to "large record", by which damagedCopies takes it out again
    // before comparing the rest.
    std::string m_largeUuid;
    QString m_outside;       // a real transcript outside the projects folder
    QString m_linkedSession; // a link inside the folder to it
    // The state of m_config at the end of initTestCase, compared with the one cliFolderIsUntouched
    // finds.
    std::map<QString, std::pair<qint64, qint64>> m_untouched;

    QString projects() const { return m_config + QStringLiteral("/projects"); }
    // Throws on a name makeCopies did not use, so a mistyped row does not turn into an empty path.
    QString copy(const std::string& name) const { return m_copies.at(name); }

    // Runs the prompts one turn at a time and returns an empty string, or what went wrong.
    // `during` is called after a prompt is sent and before the wait for "idle", because that is
    // when a turn needs its permission answered or is to be interrupted. It may be empty.
    std::string liveSession(const std::string& name, const std::vector<std::string>& prompts,
                            const std::function<void(const std::string& id, size_t turn)>& during)
    {
        SidecarHarness& h = *m_harness;
        Live live;
        live.id = h.createSession(h.path("project"));
        live.prompts = prompts;
        for (size_t turn = 0; turn < prompts.size(); ++turn) {
            h.sendMessage(live.id, prompts[turn]);
            if (during)
                during(live.id, turn);
            if (h.waitForStatus(live.id, "idle").is_null())
                return "session " + name + " did not finish turn " + std::to_string(turn);
        }
        // Collected after the last turn, so the events of all turns are there in one list.
        live.messages = h.events(live.id, "session:message");
        // The CLI writes a record before it reports it; the last one must be in the file.
        const QString path = h.path("home") + QStringLiteral("/.claude/projects");
        // back() needs at least one message, which every session here has from the replies it got.
        const QByteArray last = QByteArray::fromStdString(live.messages.back().value("uuid", ""));
        // Looks again for up to ten seconds. The file is searched for anew each time, as it may
        // not exist at first, and the uuid's bytes in it are enough to know that the record has
        // arrived.
        const bool written = QTest::qWaitFor(
            [&] {
                QDirIterator it(path, {QString::fromStdString(live.id) + ".jsonl"}, QDir::Files,
                                QDirIterator::Subdirectories);
                return it.hasNext() && readFile(it.next()).contains(last);
            },
            10000);
        if (!written)
            return "the transcript of session " + name + " lacks its last message";
        // Stored only now, so a session that failed does not appear in m_live.
        m_live[name] = std::move(live);
        return std::string();
    }

    // Searches all project folders for the file named after the session, so the test need not know
    // how the CLI names those folders. Gives an empty string if there is none, which readFile
    // turns into an empty array.
    QString transcriptOf(const std::string& id) const
    {
        QDirIterator it(m_harness->path("home") + QStringLiteral("/.claude/projects"),
                        {QString::fromStdString(id) + ".jsonl"}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    // Runs `claude -p` as a user would in a terminal, with its configuration in m_config.
    QString runInTerminal(const QString& prompt, const QString& name)
    {
        // Lives until the function returns, and so outlasts the claude process that talks to it.
        MockApi mock;
        if (const QString failure = mock.start(m_dir.filePath(QStringLiteral("terminal-mock.log")));
            !failure.isEmpty())
            return failure;
        for (const char* sub : {"home", "tmp"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed before the mock's own variables go in: a token or model set in the shell that
        // runs the tests must not reach this run, while a value the mock sets stays.
        for (const char* variable : {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_MODEL"})
            env.remove(QString::fromLatin1(variable));
        for (const auto& [key, value] : mock.cliEnvironment(m_dir.filePath(QStringLiteral("home")),
                                                            m_dir.filePath(QStringLiteral("tmp"))))
            env.insert(key, value);
        // Set after the mock's variables so that it wins over anything they say about the folder.
        env.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), m_config);
        QProcess claude;
        claude.setProcessEnvironment(env);
        // The CLI records this folder as the session's cwd, which listTitles later expects back.
        claude.setWorkingDirectory(m_terminalCwd);
        // Errors go straight to the test's output, while standard output is kept for the failure
        // message below.
        claude.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Else it waits a while for a prompt on its input.
        claude.setStandardInputFile(QProcess::nullDevice());
        claude.start(QStringLiteral(ORVAN_SOURCE_DIR "/node_modules/.bin/claude"),
                     {QStringLiteral("-p"), prompt, QStringLiteral("-n"), name});
        if (!claude.waitForFinished(60000) || claude.exitCode() != 0)
            return QStringLiteral("claude -p failed: ") + claude.readAllStandardOutput();
        // This run is the first to write into m_config, so the one transcript outside a subagents
        // folder is its own. Called after makeCopies, the search could pick up a copy instead.
        QDirIterator it(projects(), {QStringLiteral("*.jsonl")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            if (!file.filePath().contains(QStringLiteral("/subagents/")))
                m_terminalId = file.completeBaseName().toStdString();
        }
        return m_terminalId.empty() ? QStringLiteral("no transcript in CLAUDE_CONFIG_DIR")
                                    : QString();
    }

    // The copies of the tool session's transcript, each a session of its own in m_config.
    void makeCopies()
    {
        // The terminal session must already be in m_newestFirst and m_times, because the copies
        // are inserted after their first element.
        const std::vector<QByteArray> lines = linesOf(m_base);
        // Splitting between lines keeps every original record whole: of 9 lines, 4 go to the head
        // and 5 to the tail.
        const size_t middle = lines.size() / 2;
        QByteArray head, tail;
        for (size_t i = 0; i < lines.size(); ++i)
            (i < middle ? head : tail) += lines[i];
        // The inserted line starts right where the head ends, so this is the offset the reader
        // must report as the problem's place.
        m_insertedAt = head.size();
        // The line comes without its feed, which is added here; otherwise it would run into the
        // first record of the tail and damage that too.
        const auto withLine = [&](const QByteArray& line) {
            return head + line + '\n' + tail;
        };

        // The real tool result record: cut to play a line being written, and grown with a fresh
        // id.
        Json result;
        for (const QByteArray& line : lines) {
            const Json record = Json::parse(line.toStdString());
            // A prompt's content may be a plain string and a tool result's is an array, so the
            // search goes over the dumped JSON and handles both. If several records match, the
            // last one is kept.
            if (record.value("type", "") == "user" &&
                record["message"]["content"].dump().find("tool_result") != std::string::npos) {
                result = record;
                m_resultLine = line;
            }
        }
        // A failed check leaves only this function; initTestCase asks for the failure after the
        // call.
        QVERIFY(result.is_object());
        // Takes the real record and swaps its uuid and the result's text, so the line has the
        // shape the CLI writes and differs in size. The record is somewhat longer than `bytes`, by
        // its other fields.
        const auto grownResult = [&](size_t bytes, const std::string& uuid) {
            Json record = result;
            record["uuid"] = uuid;
            record["message"]["content"][0]["content"] = std::string(bytes, 'x');
            return QByteArray::fromStdString(record.dump());
        };
        m_largeUuid = newId();

        QByteArray grown;
        // Whole transcripts are added until 50 MB are reached, so the size is an exact multiple of
        // m_base and grownCopyReadsInPages can divide to get the number of repeats.
        while (grown.size() < 50 * 1024 * 1024)
            grown += m_base;
        // The first half of the line, without its feed. For a line of 401 bytes that is 200; the
        // tests work out the same half with size / 2, so the cuts must stay alike.
        const QByteArray cutLine = m_resultLine.left(m_resultLine.size() / 2);

        // The position in this list sets a copy's time and so its place in the listing. "growing"
        // starts with the same bytes as "cut mid-line at the end" but is a file of its own,
        // because a test later appends to it. The two grown results lie on either side of the 16
        // MB line limit: 17 MB is skipped and 6 MB is read.
        const std::vector<std::pair<std::string, QByteArray>> copies = {
            {"as written", m_base},
            {"cut mid-line at the end", m_base + cutLine},
            {"garbage line in the middle", withLine("this is no record {\"type\":")},
            {"unknown record type",
             withLine(QByteArray::fromStdString(
                 Json{{"type", "hologram"},
                      {"uuid", newId()},
                      {"message",
                       {{"role", "assistant"},
                        {"content", Json::array({Json{{"type", "text"}, {"text", "?"}}})}}}}
                     .dump()))},
            {"line not UTF-8",
             withLine(
                 "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"caf\xE9\"}}")},
            {"record over the line limit", withLine(grownResult(17 << 20, newId()))},
            {"large record", withLine(grownResult(6 << 20, m_largeUuid))},
            {"only a partial line", cutLine},
            {"empty file", QByteArray()},
            {"growing", m_base + cutLine},
            {"grown", grown},
        };
        // Far enough in the past that the terminal session, written during this run, stays the
        // newest.
        const QDateTime first =
            QDateTime::fromString(QStringLiteral("2021-03-01T00:00:00Z"), Qt::ISODate);
        for (size_t i = 0; i < copies.size(); ++i) {
            const QString path = projects() + '/' + Copies + '/' + QString::fromStdString(newId()) +
                                 QStringLiteral(".jsonl");
            QVERIFY(writeFile(path, copies[i].second));
            // Copy 0 gets 00:00, copy 1 gets 01:00 and so on to 10:00 for the eleventh, so no two
            // share a time and the order of the list is certain.
            const QDateTime time = first.addSecs(3600 * qint64(i));
            QVERIFY(setModified(path, time));
            m_copies[copies[i].first] = path;
            // Goes in right behind the terminal session, ahead of the older copies. After three
            // rounds the order is terminal, copy 2, copy 1, copy 0.
            m_newestFirst.insert(m_newestFirst.begin() + 1,
                                 QFileInfo(path).completeBaseName().toStdString());
            m_times.insert(m_times.begin() + 1, time);
        }

        // A transcript outside, and ways into it from inside: a linked file and a linked folder.
        m_outside = m_dir.filePath(QStringLiteral("outside/") + QString::fromStdString(newId()) +
                                   QStringLiteral(".jsonl"));
        // A complete, readable transcript, so a refusal can come from its place and not from its
        // contents.
        QVERIFY(writeFile(m_outside, m_base));
        m_linkedSession = projects() + '/' + Copies + '/' + QString::fromStdString(newId()) +
                          QStringLiteral(".jsonl");
        // The link has a valid session name and lies in a project folder; just its target is
        // outside.
        QVERIFY(QFile::link(m_outside, m_linkedSession));
        QVERIFY(QFile::link(QFileInfo(m_outside).absolutePath(),
                            projects() + QStringLiteral("/-linked-outside")));
        // Lies in a project folder but lacks a transcript's name: it must not be listed, and
        // refusals asks for it by path.
        QVERIFY(writeFile(projects() + '/' + Copies + QStringLiteral("/notes.txt"), "not one\n"));
    }

private Q_SLOTS:
    // The steps build on each other: the live sessions give m_base, the terminal run creates
    // m_config, the copies go into it, and the snapshot comes after all that the setup writes
    // there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_started = QDateTime::currentMSecsSinceEpoch();
        m_harness = std::make_unique<SidecarHarness>();
        const QString started = m_harness->start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        SidecarHarness& h = *m_harness;
        const std::string project = h.path("project").toStdString();

        // Two turns: the first writes a file and so asks for permission, the second is plain text.
        std::string failure = liveSession(
            "tool",
            {"Write the greeting mock:write file=" + project + "/hello.txt", "Thanks mock:text"},
            [&h](const std::string& id, size_t turn) {
                if (turn > 0)
                    return;
                // The turn stands still until the request is answered, and the answer must carry
                // the request's own id.
                const Json request = h.waitFor(id, "session:permission_request");
                h.send(Json{{"type", "session:permission_response"},
                            {"sessionId", id},
                            {"requestId", request.value("requestId", "")},
                            {"allow", true}});
            });
        QVERIFY2(failure.empty(), failure.c_str());
        failure = liveSession("sub-agent", {"Ask a helper mock:agent"}, {});
        QVERIFY2(failure.empty(), failure.c_str());
        // The long reply leaves time to interrupt it, and the second turn shows that the session
        // goes on afterwards.
        failure = liveSession("interrupted",
                              {"Count slowly mock:long chunks=3000 delay=5", "Once more mock:text"},
                              [&h](const std::string& id, size_t turn) {
                                  if (turn > 0)
                                      return;
                                  // Waiting for the first piece of text makes sure the reply has
                                  // begun, so the transcript holds a part of it for the
                                  // interruption note to follow.
                                  QVERIFY(!h.waitFor(id, "session:text_delta").is_null());
                                  h.send(Json{{"type", "session:interrupt"}, {"sessionId", id}});
                              });
        QVERIFY2(failure.empty(), failure.c_str());
        m_base = readFile(transcriptOf(m_live["tool"].id));
        QVERIFY(!m_base.isEmpty());

        // A folder whose name the CLI's folder naming cannot give back.
        m_config = m_dir.filePath(QStringLiteral("claude-config"));
        m_terminalCwd = m_dir.filePath(QStringLiteral("notes.v2_draft"));
        QVERIFY(QDir().mkpath(m_terminalCwd));
        // The blank start and the inner spaces are on purpose: listTitles expects the prompt
        // trimmed at its start, with the spaces and the line feed inside it kept.
        const QString ran =
            runInTerminal(QStringLiteral("\n   Tidy   the notes folder\nthen stop mock:text"),
                          QStringLiteral("Named in the terminal"));
        QVERIFY2(ran.isEmpty(), qPrintable(ran));
        // First in both lists before makeCopies runs, which inserts everything else behind it.
        m_newestFirst.push_back(m_terminalId);
        m_times.push_back(QDateTime::currentDateTimeUtc());
        makeCopies();
        // A check that fails inside makeCopies returns from that function alone, so without this
        // the setup would go on with half of the copies.
        if (QTest::currentTestFailed())
            return;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), m_config);
        // The same HOME as the harness's, so that the peer's different listing can come from
        // CLAUDE_CONFIG_DIR alone.
        env.insert(QStringLiteral("HOME"), h.path("home"));
        m_peer = std::make_unique<SidecarPeer>(env);
        QVERIFY(m_peer->started());
        // Taken after the last file the setup writes, so any later difference stems from the tests
        // or the sidecar.
        m_untouched = snapshot(m_config);
    }

    void listShowsTheSessionsRunHere()
    {
        SidecarHarness& h = *m_harness;
        const Json reply = h.request(Json{{"type", "transcripts:list"}});
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        const std::string root = reply.value("projectsDir", "");
        QCOMPARE(QString::fromStdString(root),
                 h.path("home") + QStringLiteral("/.claude/projects"));
        // The sub-agent's transcript belongs to its session and is no session of its own.
        QCOMPARE(reply.value("total", 0), 3);

        // Newest first: the sessions ran one after the other.
        std::vector<std::string> order;
        for (const Json& entry : reply["transcripts"])
            order.push_back(entry.value("sessionId", ""));
        // The sessions ran as tool, sub-agent, interrupted, so newest first is the reverse.
        QCOMPARE(order, (std::vector<std::string>{m_live["interrupted"].id, m_live["sub-agent"].id,
                                                  m_live["tool"].id}));
        // Taken after the reply, as the upper bound for every timestamp in it.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const Json& entry : reply["transcripts"]) {
            const std::string id = entry.value("sessionId", "");
            const QFileInfo file(QString::fromStdString(entry.value("path", "")));
            QCOMPARE(file.fileName().toStdString(), id + ".jsonl");
            // rfind with position 0 tests for a prefix: the path must lie below the reported
            // projects folder.
            QVERIFY(entry.value("path", "").rfind(root + "/", 0) == 0);
            QCOMPARE(entry.value("size", qint64(-1)), file.size());
            QCOMPARE(entry.value("modifiedAt", qint64(0)), file.lastModified().toMSecsSinceEpoch());
            QCOMPARE(QString::fromStdString(entry.value("cwd", "")), h.path("project"));
            const qint64 first = entry.value("firstTimestamp", qint64(0));
            const qint64 last = entry.value("lastTimestamp", qint64(0));
            // One second of slack is allowed at the lower end. An absent timestamp reads as 0 and
            // fails against m_started.
            QVERIFY2(m_started - 1000 <= first && first <= last && last <= now,
                     entry.dump().c_str());
            // None of these sessions was given a name, so the field must be absent and not just
            // empty.
            QVERIFY(!entry.contains("customTitle"));
            for (const auto& [name, live] : m_live) {
                if (live.id != id)
                    continue;
                // The first prompt, never a tool result or the interruption that followed it.
                QCOMPARE(entry.value("firstPrompt", ""), live.prompts.front());
                const std::string title = entry.value("title", "");
                // A prompt of up to 60 characters is its own title; a longer one is shortened. The
                // tool prompt has 45 characters around the project's path, so it passes 60 once
                // that path is longer than 15.
                if (live.prompts.front().size() <= 60)
                    QCOMPARE(title, live.prompts.front());
                else
                    QVERIFY2(title.rfind("Write the greeting", 0) == 0 && title.size() < 70,
                             title.c_str());
            }
        }
    }

    void listPages_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("sinceIndex"); // the oldest entry asked for; -1: no since
        QTest::addColumn<int>("first");      // of the expected entries, newest first
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");

        // The terminal session and the eleven copies.
        const int all = 12;
        QTest::newRow("everything") << 0 << 1000 << -1 << 0 << all << all;
        QTest::newRow("first page") << 0 << 5 << -1 << 0 << 5 << all;
        QTest::newRow("second page") << 5 << 5 << -1 << 5 << 5 << all;
        // Entries 10 and 11 are what remains of 12, so a page of 5 holds 2.
        QTest::newRow("last page is short") << 10 << 5 << -1 << 10 << 2 << all;
        QTest::newRow("past the end") << 40 << 5 << -1 << 40 << 0 << all;
        // The bound counts as included: since the time of entry 3 gives entries 0 to 3, and the
        // total counts those 4, not all 12.
        QTest::newRow("changed since") << 0 << 1000 << 3 << 0 << 4 << 4;
        // The offset applies after the filter: of the 4 entries left, it skips 2 and gives entries
        // 2 and 3.
        QTest::newRow("changed since, second page") << 2 << 2 << 3 << 2 << 2 << 4;
    }

    // The terminal session and the copies, whose times were set one hour apart; links to a
    // transcript outside the folder are not listed.
    void listPages()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, sinceIndex);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, total);
        // The rows count on 12 entries, so a copy added to makeCopies without changing them shows
        // here first.
        QCOMPARE(int(m_newestFirst.size()), 12);
        Json request{{"type", "transcripts:list"}, {"offset", offset}, {"limit", limit}};
        if (sinceIndex >= 0)
            request["since"] = m_times[size_t(sinceIndex)].toMSecsSinceEpoch();
        const Json reply = m_peer->request(request);
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        QCOMPARE(reply.value("total", -1), total);
        QCOMPARE(reply.value("offset", -1), offset);
        std::vector<std::string> ids;
        for (const Json& entry : reply["transcripts"])
            ids.push_back(entry.value("sessionId", ""));
        // Keeps the iterator within the list: for the row past the end, 40 becomes 12, and with a
        // count of 0 the range is empty.
        const auto from = m_newestFirst.begin() + std::min<size_t>(first, m_newestFirst.size());
        QCOMPARE(ids, std::vector<std::string>(from, from + count));
    }

    void listTitles_data()
    {
        QTest::addColumn<QString>("copy"); // empty: the terminal session itself
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("customTitle");
        QTest::addColumn<QString>("firstPrompt");

        QTest::newRow("named with -n in a terminal")
            << ""
            << "Named in the terminal"
            << "Named in the terminal"
            << "Tidy   the notes folder\nthen stop mock:text";
        // The prompt goes on with the path of this run's project, so the row gives the part before
        // it and the test compares prefixes.
        QTest::newRow("untitled: the first line of the prompt")
            << "as written"
            << "Write the greeting mock:write file="
            << ""
            << "Write the greeting mock:write file=";
        QTest::newRow("nothing but a line being written") << "only a partial line"
                                                          << ""
                                                          << ""
                                                          << "";
        QTest::newRow("empty") << "empty file"
                               << ""
                               << ""
                               << "";
    }

    void listTitles()
    {
        QFETCH(QString, copy);
        QFETCH(QString, title);
        QFETCH(QString, customTitle);
        QFETCH(QString, firstPrompt);
        const Json reply = m_peer->request(Json{{"type", "transcripts:list"}});
        // The fetched row value `copy` hides the method of that name, hence this->copy.
        const std::string id =
            copy.isEmpty()
                ? m_terminalId
                : QFileInfo(this->copy(copy.toStdString())).completeBaseName().toStdString();
        // Stays null if no entry has the id, which the is_object check reports along with the
        // whole reply.
        Json entry;
        for (const Json& e : reply["transcripts"])
            if (e.value("sessionId", "") == id)
                entry = e;
        QVERIFY2(entry.is_object(), reply.dump().c_str());
        // Untitled copies start like the prompt, which names a folder of this run.
        QVERIFY2(QString::fromStdString(entry.value("title", "")).startsWith(title),
                 entry.dump().c_str());
        // Compared as a whole, unlike the title: an absent customTitle reads as empty and fits the
        // untitled rows.
        QCOMPARE(QString::fromStdString(entry.value("customTitle", "")), customTitle);
        QVERIFY(QString::fromStdString(entry.value("firstPrompt", "")).startsWith(firstPrompt));
        // An empty expected title is a prefix of anything, so this is the check that such entries
        // carry no title.
        QCOMPARE(entry.contains("title"), !title.isEmpty());
        if (copy.isEmpty()) {
            // The folder as the session's records say it, not as its project folder's name reads.
            QCOMPARE(QString::fromStdString(entry.value("cwd", "")), m_terminalCwd);
            // The project folder's name has lost the dot or underscore of the real one, which is
            // why the cwd has to come from the records.
            QVERIFY(entry.value("project", "").find("notes.v2_draft") == std::string::npos);
            // The defaults 0 and 1 make the check fail when both times are absent.
            QVERIFY(entry.value("lastTimestamp", qint64(0)) >=
                    entry.value("firstTimestamp", qint64(1)));
        }
        if (copy == QLatin1String("empty file"))
            QCOMPARE(entry.value("size", qint64(-1)), qint64(0));
    }

    void configDirIsHonoured()
    {
        // The harness's sidecar reads HOME's folder, the peer CLAUDE_CONFIG_DIR's, with the same
        // HOME.
        const Json peer = m_peer->request(Json{{"type", "transcripts:list"}, {"limit", 1}});
        QCOMPARE(QString::fromStdString(peer.value("projectsDir", "")), projects());
        // With a limit of 1 the page holds the newest session, which is the terminal one.
        QCOMPARE(peer["transcripts"][0].value("sessionId", ""), m_terminalId);
        const Json home = m_harness->request(Json{{"type", "transcripts:list"}});
        for (const Json& entry : home["transcripts"])
            QVERIFY(entry.value("sessionId", "") != m_terminalId);
    }

    void readGivesWhatTheLiveSessionSent_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>("notes"); // interruption notes
        QTest::newRow("tool call") << "tool" << 0;
        QTest::newRow("sub-agent") << "sub-agent" << 0;
        QTest::newRow("interrupted turn") << "interrupted" << 1;
    }

    void readGivesWhatTheLiveSessionSent()
    {
        QFETCH(QString, session);
        QFETCH(int, notes);
        const Live& live = m_live.at(session.toStdString());
        std::vector<Json> replies;
        const std::vector<Json> read =
            readAll(*m_harness, Json{{"sessionId", live.id}}, 1000, &replies);
        // The limit of 1000 is above what these sessions hold, so one page must do.
        QCOMPARE(replies.size(), size_t(1));
        QVERIFY2(replies[0].value("success", false), replies[0].dump().c_str());
        // The defaults here differ from the expected values, so a reply that lacks a field fails
        // and does not pass by chance.
        QCOMPARE(replies[0].value("skipped", -1), 0);
        QCOMPARE(replies[0].value("pendingBytes", qint64(-1)), qint64(0));
        // The cursor at the file's size means that every byte was read.
        QCOMPARE(replies[0].value("nextCursor", qint64(0)), replies[0].value("size", qint64(-1)));

        // One message a page reads the same.
        QCOMPARE(shownAll(readAll(*m_harness, Json{{"sessionId", live.id}}, 1)), shownAll(read));

        // The sub-agent's messages come live mixed with the main thread's but are read from a
        // transcript of their own, so they are taken out here and compared further down.
        std::vector<Json> liveMain;
        for (const Json& m : live.messages)
            if (!m.contains("parentToolUseId"))
                liveMain.push_back(m);
        QCOMPARE(shownAll(liveKind(read)), shownAll(liveMain));

        std::vector<std::string> prompts;
        int interruptions = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            if (isTypedPrompt(read[i]))
                prompts.push_back(textOf(read[i]));
            if (read[i].value("role", "") == "system") {
                QCOMPARE(textOf(read[i]), std::string(Interrupted));
                // Right after the part of the reply that was written.
                QVERIFY(i > 0 && read[i - 1].value("role", "") == "assistant");
                ++interruptions;
            }
            QVERIFY(read[i]["timestamp"].is_number());
            QVERIFY(!read[i].contains("sidechain"));
        }
        // The typed prompts were left out of the comparison with the live messages, so they are
        // checked here against what was sent.
        QCOMPARE(prompts, live.prompts);
        QCOMPARE(interruptions, notes);

        // The sub-agent's messages: all of those sent live, and its reply, which was not.
        const Json agents = replies[0].value("agents", Json::array());
        std::vector<Json> liveChild;
        for (const Json& m : live.messages)
            if (m.contains("parentToolUseId"))
                liveChild.push_back(shown(m));
        // One helper was asked for, so there is one agent entry, or none for the sessions that
        // sent no sub-agent messages.
        QCOMPARE(agents.size(), liveChild.empty() ? size_t(0) : size_t(1));
        if (agents.empty())
            return;
        const std::string call = liveChild.front().value("parentToolUseId", "");
        QCOMPARE(agents[0].value("toolUseId", ""), call);
        QCOMPARE(agents[0].value("description", ""), "Mock sub task");
        std::vector<Json> childReplies;
        // Read by the path the main reply gave, since a sub-agent's transcript is not listed as a
        // session.
        const std::vector<Json> child =
            readAll(*m_harness, Json{{"path", agents[0].value("path", "")}}, 1000, &childReplies);
        // The sub-agent's transcript still reports the session it belongs to, with the agent's id
        // beside it.
        QCOMPARE(childReplies[0].value("sessionId", ""), live.id);
        QCOMPARE(childReplies[0].value("agentId", ""), agents[0].value("agentId", ""));
        QVERIFY(!childReplies[0].contains("agents"));
        for (const Json& m : child) {
            QCOMPARE(m.value("parentToolUseId", ""), call);
            QCOMPARE(m.value("sidechain", false), true);
            QCOMPARE(m.value("agentId", ""), agents[0].value("agentId", ""));
        }
        // Keeps those read messages that were also sent live. Comparing the result with liveChild
        // proves that all of them are there, once and in order, while further messages in the
        // transcript are allowed.
        std::vector<Json> sentLive;
        for (const Json& m : child)
            if (std::find(liveChild.begin(), liveChild.end(), shown(m)) != liveChild.end())
                sentLive.push_back(shown(m));
        QCOMPARE(sentLive, liveChild);
        QCOMPARE(textOf(child.back()), "pong");
    }

    // The index's pages give the words and tools of the messages; small pages give the same
    // messages as one large one.
    void textPagesAndSmallPages()
    {
        // Both sessions call a tool, so there are tool names to compare.
        for (const char* session : {"tool", "sub-agent"}) {
            const Json which{{"sessionId", m_live.at(session).id}};
            const std::vector<Json> read = readAll(*m_harness, which, 1000);
            std::string words;
            std::vector<std::string> tools;
            for (const Json& m : read) {
                for (const Json& block : m["content"]) {
                    const std::string type = block.value("type", "");
                    // Text blocks are joined by one space and empty ones add none: "a", "" and "b"
                    // give "a b".
                    if (type == "text" && !block.value("text", "").empty())
                        words += (words.empty() ? "" : " ") + block.value("text", "");
                    const std::string tool = block.value("toolName", "");
                    // Each tool counts once, in the order of its first use.
                    if (type == "tool_use" &&
                        std::find(tools.begin(), tools.end(), tool) == tools.end())
                        tools.push_back(tool);
                }
            }
            QVERIFY(!tools.empty());

            Json request = which;
            request["textOnly"] = true;
            std::vector<Json> replies;
            // A textOnly page carries its words in "text" and has no messages, so readAll gives
            // none; the replies hold what is checked.
            QVERIFY(readAll(*m_harness, request, 1000, &replies).empty());
            QCOMPARE(replies.size(), size_t(1));
            QVERIFY2(!replies[0].contains("messages"), replies[0].dump().c_str());
            QCOMPARE(replies[0].value("text", ""), words);
            QCOMPARE(replies[0]["tools"].get<std::vector<std::string>>(), tools);

            request = which;
            // The smallest page size the reader accepts, as refusals_data has it.
            request["maxBytes"] = 4096;
            // Still holds the textOnly reply from above, which would spoil the count of pages.
            replies.clear();
            QCOMPARE(shownAll(readAll(*m_harness, request, 1000, &replies)), shownAll(read));
            // More than one page shows that maxBytes took effect, since the same read without it
            // fits in one.
            QVERIFY(replies.size() > 1);
        }
    }

    void damagedCopies_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("asWritten"); // the messages are the original's
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<qint64>("pending");

        // The length of cutLine in makeCopies, which is all that may stay unread.
        const qint64 cut = m_resultLine.size() / 2;
        QTest::newRow("cut mid-line at the end: waits")
            << "cut mid-line at the end" << true << 0 << "" << cut;
        QTest::newRow("garbage line in the middle")
            << "garbage line in the middle" << true << 1 << "not valid JSON" << qint64(0);
        QTest::newRow("unknown record type")
            << "unknown record type" << true << 1 << "unknown type, \"hologram\"" << qint64(0);
        QTest::newRow("line not UTF-8")
            << "line not UTF-8" << true << 1 << "not valid UTF-8" << qint64(0);
        QTest::newRow("record over the line limit")
            << "record over the line limit" << true << 1 << "longer than the 16 MB" << qint64(0);
        // Not as written, because the added 6 MB record is valid and must show up as one message
        // more.
        QTest::newRow("large record kept") << "large record" << false << 0 << "" << qint64(0);
        QTest::newRow("only a partial line") << "only a partial line" << false << 0 << "" << cut;
        QTest::newRow("empty file") << "empty file" << false << 0 << "" << qint64(0);
    }

    void damagedCopies()
    {
        QFETCH(QString, copy);
        QFETCH(bool, asWritten);
        QFETCH(int, skipped);
        QFETCH(QString, problem);
        QFETCH(qint64, pending);
        // Read by the same peer in the same way, so that the damage is the one difference between
        // the two results.
        const std::vector<Json> original = shownAll(
            readAll(*m_peer, Json{{"path", this->copy("as written").toStdString()}}, 1000));
        // Makes sure the comparisons below have something to compare.
        QVERIFY(original.size() > 4);
        const QString path = this->copy(copy.toStdString());
        std::vector<Json> replies;
        const std::vector<Json> read =
            shownAll(readAll(*m_peer, Json{{"path", path.toStdString()}}, 1000, &replies));
        // A long line may fill a page of its own.
        int skippedLines = 0;
        Json problems = Json::array();
        for (const Json& reply : replies) {
            QVERIFY2(reply.value("success", false), reply.value("error", "").c_str());
            skippedLines += reply.value("skipped", 0);
            for (const Json& p : reply["problems"])
                problems.push_back(p);
        }
        const Json& last = replies.back();
        QCOMPARE(skippedLines, skipped);
        QCOMPARE(last.value("pendingBytes", qint64(-1)), pending);
        QCOMPARE(last.value("more", true), false);
        // The cursor stops before a line still being written.
        QCOMPARE(last.value("nextCursor", qint64(-1)), QFileInfo(path).size() - pending);
        if (skipped > 0) {
            QCOMPARE(problems.size(), size_t(1));
            // The problem names the byte where the damaged line starts, so that it can be found in
            // the file.
            QCOMPARE(problems[0].value("offset", qint64(-1)), m_insertedAt);
            QVERIFY2(QString::fromStdString(problems[0].value("error", "")).contains(problem),
                     problems.dump().c_str());
            // A skipped line is also reported on the sidecar's standard error, not just in the
            // reply.
            QVERIFY(m_peer->standardError().contains(problem.toUtf8()));
        }
        if (asWritten) {
            QCOMPARE(read, original);
        } else if (copy == QLatin1String("large record")) {
            // Without the added record the rest must equal the original, and the count then shows
            // that the record came exactly once.
            std::vector<Json> others;
            for (const Json& m : read)
                if (m.value("uuid", "") != m_largeUuid)
                    others.push_back(m);
            QCOMPARE(others, original);
            QCOMPARE(read.size(), original.size() + 1);
        } else {
            QVERIFY(read.empty());
        }
    }

    // A line the CLI is writing is read once it is whole, from the cursor the last read gave.
    void lineBeingWrittenIsReadWhenWhole()
    {
        const QString path = copy("growing");
        const QFileInfo before(path);
        const Json first =
            m_peer->request(Json{{"type", "transcripts:read"}, {"path", path.toStdString()}});
        // Stops at the start of the unfinished line, so the next read takes that line from its
        // first byte.
        const qint64 cursor = first.value("nextCursor", qint64(0));
        QVERIFY(first.value("pendingBytes", qint64(0)) > 0);

        const QByteArray& whole = m_resultLine;
        // The other half from the same cut: of 401 bytes, 200 are in the file and these are the
        // remaining 201, with the line feed that completes the record.
        const QByteArray rest = whole.mid(whole.size() / 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(rest), rest.size());
        // Writes out the buffered bytes before the peer is asked again.
        file.close();
        // Its place in the listings stays as it was.
        QVERIFY(setModified(path, before.lastModified()));

        const Json next = m_peer->request(
            Json{{"type", "transcripts:read"}, {"path", path.toStdString()}, {"cursor", cursor}});
        QVERIFY2(next.value("success", false), next.dump().c_str());
        QCOMPARE(next.value("pendingBytes", qint64(-1)), qint64(0));
        // Moves on by the whole line, not by the half just added, because the cursor stood before
        // the first half.
        QCOMPARE(next.value("nextCursor", qint64(0)), cursor + whole.size());
        QCOMPARE(next.value("skipped", -1), 0);
        QCOMPARE(next["messages"].size(), size_t(1));
        QCOMPARE(next["messages"][0].value("uuid", ""),
                 Json::parse(whole.toStdString()).value("uuid", ""));
    }

    // A 50 MB copy comes in pages of bounded size that together hold every message once, in order.
    void grownCopyReadsInPages()
    {
        const QString path = copy("grown");
        const int limit = 500;
        std::vector<Json> replies;
        const std::vector<Json> read =
            readAll(*m_peer, Json{{"path", path.toStdString()}}, limit, &replies);
        // The uuids of one round; the grown file repeats them, as its records were copied
        // unchanged.
        const std::vector<std::string> once =
            uuids(readAll(*m_peer, Json{{"path", copy("as written").toStdString()}}, 1000));
        // Exact, as the file is made of whole copies of m_base.
        const qint64 repeats = QFileInfo(path).size() / m_base.size();
        QVERIFY(replies.size() > 2);
        qint64 cursor = 0;
        for (const Json& reply : replies) {
            QVERIFY2(reply.value("success", false), reply.value("error", "").c_str());
            // The page is bounded twice, by its number of messages and by the size of the reply,
            // here 9 MB.
            QVERIFY(reply["messages"].size() <= size_t(limit));
            QVERIFY(reply.dump().size() < size_t(9 << 20));
            // Every page must move on; a cursor that stood still would read the same lines again.
            QVERIFY(reply.value("nextCursor", qint64(0)) > cursor);
            cursor = reply.value("nextCursor", qint64(0));
            QCOMPARE(reply.value("skipped", -1), 0);
        }
        QCOMPARE(cursor, QFileInfo(path).size());
        QCOMPARE(replies.back().value("more", true), false);
        std::vector<std::string> expected;
        for (qint64 i = 0; i < repeats; ++i)
            expected.insert(expected.end(), once.begin(), once.end());
        // One list compares count and order together: a record lost, doubled or moved where two
        // pages meet would show.
        QCOMPARE(uuids(read), expected);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request"); // "@copy" stands for the written copy's path
        QTest::addColumn<QString>("error");

        const std::string inCopies = (projects() + '/' + Copies + '/').toStdString();
        const std::string linkedId = QFileInfo(m_linkedSession).completeBaseName().toStdString();
        // Takes its fields by value, sets the type and gives the bytes of the request, as a row
        // holds bytes.
        const auto read = [](Json fields) {
            fields["type"] = "transcripts:read";
            return QByteArray::fromStdString(fields.dump());
        };
        const QString notATranscript = QStringLiteral("is not a transcript of the claude CLI");

        QTest::newRow("a file outside")
            << read({{"path", m_outside.toStdString()}}) << notATranscript;
        QTest::newRow("a way out through ..")
            << read({{"path",
                      inCopies + "../../outside/" + QFileInfo(m_outside).fileName().toStdString()}})
            << notATranscript;
        QTest::newRow("a link out")
            << read({{"path", m_linkedSession.toStdString()}}) << notATranscript;
        // Looking up by id must not find the link either, although a file of that name is in a
        // project folder.
        QTest::newRow("the session of a link out")
            << read({{"sessionId", linkedId}}) << "No transcript of session";
        QTest::newRow("a session id that walks")
            << read({{"sessionId", "../outside"}}) << "is not a session id";
        QTest::newRow("not a transcript's name")
            << read({{"path", inCopies + "notes.txt"}}) << notATranscript;
        // The path is in the right place and well formed, so the error speaks of the file and not
        // of its name.
        QTest::newRow("a transcript that is not there")
            << read({{"path", inCopies + newId() + ".jsonl"}}) << "does not exist";
        QTest::newRow("a session that is not there")
            << read({{"sessionId", newId()}}) << "No transcript of session";
        QTest::newRow("nothing named") << read({{"limit", 5}}) << "a sessionId or a path";
        // The first record is longer than 5 bytes, so this position has no line feed before it.
        QTest::newRow("a cursor inside a line")
            << read({{"path", "@copy"}, {"cursor", 5}}) << "is not at the start of a line";
        QTest::newRow("a cursor past the end")
            << read({{"path", "@copy"}, {"cursor", 100000000}}) << "fewer than the cursor";
        QTest::newRow("a negative cursor") << read({{"path", "@copy"}, {"cursor", -1}})
                                           << "cursor must be a whole number of at least 0";
        QTest::newRow("no messages asked for") << read({{"path", "@copy"}, {"limit", 0}})
                                               << "limit must be a whole number of at least 1";
        QTest::newRow("pages too small") << read({{"path", "@copy"}, {"maxBytes", 100}})
                                         << "maxBytes must be a whole number of at least 4096";
        QTest::newRow("textOnly not a flag")
            << read({{"path", "@copy"}, {"textOnly", "yes"}}) << "textOnly must be true or false";
        // Built by hand, as the helper above would make it a read request.
        QTest::newRow("a page that is no number")
            << QByteArray::fromStdString(
                   Json{{"type", "transcripts:list"}, {"offset", "two"}}.dump())
            << "offset must be a whole number";
    }

    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, error);
        // Replaced in the JSON text and not in a parsed value, so the path must hold nothing that
        // JSON would escape. Rows without the mark stay as they are.
        request.replace("@copy", copy("as written").toUtf8());
        Json message = Json::parse(request.toStdString());
        const Json reply = m_peer->request(message);
        // A refusal still answers with the type of the request, so a caller can match the two.
        QCOMPARE(reply.value("type", ""), message.value("type", ""));
        QCOMPARE(reply.value("success", true), false);
        QVERIFY2(QString::fromStdString(reply.value("error", "")).contains(error),
                 reply.dump().c_str());
        QVERIFY(!reply.contains("messages"));
    }

    // Last: reading changed nothing in the CLI's folder.
    void cliFolderIsUntouched()
    {
        // Appending to a file leaves its folder's time alone, so taking out the one file's entry
        // is enough and its folder is still compared.
        auto now = snapshot(m_config);
        // The one file the test itself wrote to, as the CLI would.
        now.erase(copy("growing"));
        auto before = m_untouched;
        before.erase(copy("growing"));
        QCOMPARE(now, before);
    }
};

// Makes an application object without a GUI, so the tests run without a display and still have the
// event loop that waiting on processes uses. The .moc file is included because the class with
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestTranscripts)
#include "tst_transcripts.moc"
