#pragma once

#include "common/JsonLines.h"
#include "sidecar/sessions/ClaudeSession.h"

#include <QObject>
#include <functional>
#include <map>
#include <string>

class SidecarServer;

// The "session:" messages: opens sessions and routes each command to its session. Events go
// out through the server as they happen.
class SessionService : public QObject {
    Q_OBJECT
public:
    // Settings read from the environment: ORVAN_SESSION_PARK_MS (how long an idle session keeps
    // its `claude` process; default five minutes) and ORVAN_INTERRUPT_GRACE_MS (how long an
    // interrupted turn may take to end before its process is ended; default five seconds).
    explicit SessionService(SidecarServer& server, QObject* parent = nullptr);

    void registerHandlers();
    ClaudeSession* session(const std::string& id) const;
    const std::map<std::string, ClaudeSession*>& sessions() const { return m_sessions; }

    // Ends every session's processes in order, those let go earlier too, and calls `done` once
    // none is left: at most `killAfterMs` and the time to reap them.
    void shutDown(std::function<void()> done, int terminateAfterMs = 2000, int killAfterMs = 3000);

private:
    void create(const Json& request);
    // The session a notice names, or nothing after an error event was sent.
    ClaudeSession* target(const Json& notice);

    SidecarServer& m_server;
    std::map<std::string, ClaudeSession*> m_sessions;
    int m_parkAfterMs;
    int m_interruptGraceMs;
};

// Registers the session messages with the server; the service lives as long as the server.
void registerSessionService(SidecarServer& server);
