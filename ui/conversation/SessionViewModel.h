#pragma once

#include "ui/common/AppServices.h"
#include "ui/conversation/ConversationModel.h"
#include "ui/state/AppState.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QObject>

class TranscriptViewer;
#include <QPointer>
#include <QQmlEngine>
#include <functional>

// The session the session view shows: the active one, else the archived one being viewed
// (read-only), else none. Everything the column lays out is computed here from the store.
class SessionViewModel : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(bool archived READ archived NOTIFY sessionChanged)
    // A session the CLI recorded in a terminal, shown from its transcript; whether all of it
    // has been read, so that it can be continued here.
    Q_PROPERTY(bool terminal READ terminal NOTIFY sessionChanged)
    Q_PROPERTY(bool terminalRead READ terminalRead NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY sessionChanged)
    Q_PROPERTY(QString cwd READ cwd NOTIFY sessionChanged)
    Q_PROPERTY(QString status READ status NOTIFY sessionChanged)
    Q_PROPERTY(QString model READ model NOTIFY sessionChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY sessionChanged)
    Q_PROPERTY(bool showStop READ showStop NOTIFY sessionChanged)
    Q_PROPERTY(bool showActivity READ showActivity NOTIFY sessionChanged)
    // While the CLI waits to retry a failed API call: what the activity line says instead of its
    // word.
    Q_PROPERTY(QString retryText READ retryText NOTIFY sessionChanged)
    // Why the user's last command here failed (sending, Stop, Escape, a mode); empty otherwise.
    Q_PROPERTY(QString actionError READ actionError NOTIFY sessionChanged)
    Q_PROPERTY(bool showPrompt READ showPrompt NOTIFY sessionChanged)
    Q_PROPERTY(bool showComposer READ showComposer NOTIFY sessionChanged)
    Q_PROPERTY(bool thinking READ thinking NOTIFY sessionChanged)
    Q_PROPERTY(double thinkingStartedAt READ thinkingStartedAt NOTIFY sessionChanged)
    Q_PROPERTY(QString planText READ planText NOTIFY sessionChanged)
    Q_PROPERTY(QString planSummary READ planSummary NOTIFY sessionChanged)
    Q_PROPERTY(bool contextVisible READ contextVisible NOTIFY sessionChanged)
    Q_PROPERTY(double contextPercent READ contextPercent NOTIFY sessionChanged)
    Q_PROPERTY(QString contextLabel READ contextLabel NOTIFY sessionChanged)
    Q_PROPERTY(QString contextTooltip READ contextTooltip NOTIFY sessionChanged)
    Q_PROPERTY(QColor contextColor READ contextColor NOTIFY sessionChanged)
    Q_PROPERTY(ConversationModel* conversation READ conversation NOTIFY conversationChanged)
    // Every conversation kept, in a steady order: the view keeps a list for each.
    Q_PROPERTY(
        QList<ConversationModel*> conversations READ conversations NOTIFY conversationsChanged)

public:
    explicit SessionViewModel(QObject* parent = nullptr);
    ~SessionViewModel() override;

    bool hasSession() const { return bool(m_session); }
    bool archived() const { return m_archived; }
    bool terminal() const { return m_archived && m_session && m_session->transcriptPath; }
    bool terminalRead() const { return terminal() && m_session->transcriptComplete; }
    QString sessionId() const;
    QString cwd() const;
    QString status() const;
    QString model() const;
    bool empty() const;
    bool showStop() const;
    bool showActivity() const;
    QString retryText() const;
    QString actionError() const;
    bool showPrompt() const;
    bool showComposer() const;
    bool thinking() const;
    double thinkingStartedAt() const;
    QString planText() const { return m_planText; }
    QString planSummary() const;
    bool contextVisible() const;
    double contextPercent() const;
    QString contextLabel() const;
    QString contextTooltip() const;
    QColor contextColor() const;
    ConversationModel* conversation() const { return m_conversation; }
    QList<ConversationModel*> conversations() const { return m_kept; }
    // How many conversations are kept for switching back to them.
    static constexpr int RecentConversations = 4;

    // The shown live session's model; nothing for an archived one.
    Q_INVOKABLE void chooseModel(const QString& modelId);
    // The Stop button.
    Q_INVOKABLE void stop();
    // "Review Plan": the shown session's plan in a window of its own.
    Q_INVOKABLE void reviewPlan(const QString& planSummary);
    // "Continue in Orvan": the terminal's session shown becomes a live one here.
    Q_INVOKABLE void continueInOrvan();

    // What the conversation follows: it scrolls to its end whenever this changes.
    struct FollowKey {
        qsizetype messages = 0;
        qsizetype lastMessageText = 0;
        qsizetype debugEntries = 0;
        qint64 thinkingStartedAt = -1;
        bool operator==(const FollowKey&) const = default;
    };
    static FollowKey followKey(const Session& session);

Q_SIGNALS:
    void sessionChanged();
    // Another session's conversation is shown (each recent session keeps its own).
    void conversationChanged();
    void conversationsChanged();
    // The conversation grew or streamed: scroll its end into view, at once (`jump`) for a session
    // just shown or a conversation just read, else gliding.
    void followEnd(bool jump);

private:
    void onState(const StatePtr& state) override;
    void takeServices(AppServices* services) override;
    QPointer<TranscriptViewer> m_transcripts;

    SessionPtr m_session;
    StatePtr m_state;
    bool m_archived = false;
    QString m_defaultModel;
    bool m_debugMode = false;
    PlanTextTracker m_plan;
    QString m_planText;
    FollowKey m_follow;
    bool m_messagesLoaded = true;
    // Whose conversation model to show: a session shown lately keeps its model, so showing it
    // again redoes only what changed meanwhile.
    ConversationModel* conversationFor(const QString& sessionId);
    ConversationModel* m_blank; // shown while no session is
    ConversationModel* m_conversation;
    QList<ConversationModel*> m_recent; // most recently shown first, the shown one among them
    QList<ConversationModel*> m_kept;   // the same, in the order they were made
};
