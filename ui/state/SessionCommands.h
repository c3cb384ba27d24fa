#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "ui/state/Records.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class ActivityClock;
class AppStore;
class SidecarClient;

// The tools whose permission requests pass without asking while a session is in "auto-accept"
// mode ("Agent" is the current CLI's name for the sub-agent tool "Task").
const QSet<QString>& autoAcceptTools();

// The plan of a conversation: the newest plan file Claude wrote, else the newest long text, else
// empty. Sub-agent messages count like any other.
QString extractPlanText(const MessageList& messages);
// Its two halves: the newest plan file (none when Claude wrote none), and the newest text of
// more than 200 characters. Only a "Write" call can change the first.
std::optional<QString> planFileText(const MessageList& messages);
QString newestLongText(const MessageList& messages);
bool writesFile(const Message& message);

// The plan text of one session as its messages change: computed again only when the session or
// its messages changed (a store change elsewhere costs a pointer comparison), and the plan file
// looked for again only when a file was written.
class PlanTextTracker {
public:
    // Follows `session` (null: none). True when the text was computed again.
    bool follow(const SessionPtr& session);
    const QString& text() const { return m_text; }

private:
    QString m_id;
    MessageList m_messages; // held, so that a list the store changed is a new list
    bool m_following = false;
    std::optional<QString> m_planFile;
    QString m_text;
};

// A `done` for a command the user gave in a session's view: a failure becomes the session's
// `actionError` (one line in its view, in the sidecar's own words), a success clears it.
std::function<void(Result<void>)> showingFailureIn(AppStore* store, const QString& sessionId);

// Joins the session messages of the sidecar to the store: applies every "session:" event and
// offers the commands the views call. Keeps the two maps between the app's session ids and the
// sidecar's, which are filled when a restored session gets a sidecar session of its own.
//
// Every callback runs later on this thread, never inside the call.
class SessionCommands : public QObject {
    Q_OBJECT
public:
    template <typename T> using Done = std::function<void(Result<T>)>;

    // `clock` may be null (no activity is marked then).
    SessionCommands(SidecarClient* client, AppStore* store, ActivityClock* clock = nullptr,
                    QObject* parent = nullptr);
    ~SessionCommands() override;

    // Registers the event handler with the client; a second call does nothing.
    void wireSessionEvents();

    // How a session that needs a sidecar session waits for a sidecar to run (the app starts one
    // again when it stopped); without it the request is made at once.
    using EnsureSidecar = std::function<void(std::function<void(Result<void>)>)>;
    void setEnsureSidecar(EnsureSidecar ensure) { m_ensureSidecar = std::move(ensure); }

    // A model that is none or empty means: the default model (creating) or the session's own
    // (sending).
    //
    // Completes with the new session's id; the session is then in the store and active. When
    // the sidecar cannot open it, fails and adds nothing.
    void createSession(QString cwd, std::optional<QString> model, Done<QString> done = {});
    // A conversation the CLI recorded (in a terminal), carried on here: a new session in its
    // folder whose CLI resumes that conversation, holding its messages so far, and shown.
    struct Carried {
        QString claudeSessionId;
        std::optional<QString> title;
        MessageList messages;
    };
    void continueConversation(QString cwd, Carried carried, Done<QString> done = {});
    // The user's message goes into the conversation at once and stays there when sending fails.
    void sendSessionMessage(QString id, QString text, std::optional<QString> model,
                            Done<void> done = {});

    struct PermissionAnswer {
        bool allow = false;
        std::optional<QString> denyMessage{};
        std::optional<QString> feedback{};
        std::optional<bool> autoApproveEdits{};
        std::optional<bool> clearContext{};
        std::optional<Json> answers{}; // question text -> chosen answer
    };
    // The request leaves the queue once the answer is written; unwritten, it stays at the head.
    // Answering a request that is no longer queued sends nothing.
    void respondToPermission(QString id, QString requestId, PermissionAnswer answer,
                             Done<void> done = {});
    void stopSession(QString id, Done<void> done = {});
    // Notes "Session interrupted by user" in the conversation once the notice is written.
    void interruptSession(QString id, Done<void> done = {});
    // The store takes the mode at once; the sidecar hears of it when the session has a sidecar
    // session, else with the next message's "session:create".
    void changePermissionMode(QString id, PermissionMode mode, Done<void> done = {});

    // Every argument is taken by value: a caller may pass a field of a record that the store
    // replaces during the command (marking the activity alone replaces it).

    // The sidecar stopped on its own (`why` says how): a session at work stops, with a line
    // saying so, and every session binds to a new sidecar session on its next message, resuming
    // Claude's conversation there.
    void sidecarLost(const QString& why);

    // Id translation; an id missing from a map translates to itself.
    QString toUiSessionId(const QString& sidecarId) const;
    QString toSidecarSessionId(const QString& uiId) const;

private:
    using Bound = std::function<void(Result<QString>)>;

    void handleEvent(const Json& message);
    // Waits for a sidecar being started again, then makes the session.
    void createWhenRunning(QString cwd, std::optional<QString> model,
                           std::optional<Carried> carried, Done<QString> done);
    void createSessionNow(QString cwd, std::optional<QString> model, std::optional<Carried> carried,
                          Done<QString> done);
    // Opens a sidecar session for a restored session; `then` gets its sidecar id. Messages sent
    // while the opening is under way wait for it rather than open a second one.
    void bindSidecarSession(const QString& id, const Session& session, const QString& model,
                            Bound then);
    void markActivity(const QString& id);
    SessionPtr session(const QString& id) const;
    // Hands `result` to `done` from the event loop, unless this object is gone by then.
    template <typename T> void finish(Done<T> done, Result<T> result);

    QPointer<SidecarClient> m_client;
    QPointer<AppStore> m_store;
    QPointer<ActivityClock> m_clock;
    QHash<QString, QString> m_sidecarToUi;
    QHash<QString, QString> m_uiToSidecar;
    QHash<QString, QList<Bound>> m_binding; // app session id -> waiting for its sidecar session
    std::function<void()> m_unwire;
    bool m_wired = false;
    EnsureSidecar m_ensureSidecar;
};
