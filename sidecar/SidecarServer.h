#pragma once

#include "common/JsonLines.h"

#include <QObject>
#include <functional>
#include <map>
#include <string>

class QSocketNotifier;

// The sidecar's end of the channel: reads messages from an input descriptor without blocking,
// hands each to the handler registered for its type, and writes replies and events as one line
// each. A bad line is logged and skipped; the program never ends because of one.
class SidecarServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Json& message)>;

    explicit SidecarServer(QObject* parent = nullptr);
    ~SidecarServer() override;

    // Registers the handler for one message type; a later registration replaces an earlier one.
    void on(const std::string& type, Handler handler);

    // Starts reading `inputFd` and writing `outputFd` (standard input and output by default).
    void start(int inputFd = 0, int outputFd = 1);

    // Writes one message as one line in one write where the system allows it.
    void send(const Json& message);

    // Sends `body` as the reply to `request`: the request's id is put right after the type.
    void reply(const Json& request, Json body);

    // Handles one complete line as if it had been read; used by start() and by tests.
    void handleLine(const QByteArray& line);

Q_SIGNALS:
    // Standard input reached its end (the app went away) or failed.
    void inputClosed();

private:
    void readInput();

    std::map<std::string, Handler> m_handlers;
    LineBuffer m_input;
    QSocketNotifier* m_notifier = nullptr;
    int m_inputFd = -1;
    int m_outputFd = 1;
};
