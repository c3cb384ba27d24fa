#pragma once

#include "common/JsonLines.h"

#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
    // The same for a request, which the app waits on for a reply to its id: one that comes
    // without an id is refused with an error line and never handled.
    void onRequest(const std::string& type, Handler handler);

    // Starts reading `inputFd` and writing `outputFd` (standard input and output by default).
    void start(int inputFd = 0, int outputFd = 1);

    // Writes one message as one line in one write where the system allows it.
    void send(const Json& message);

    // Sends `head` (an object) with one more field at its end, `key`, whose value is the JSON text
    // `json` as it stands, without parsing and encoding it again: for copies of traffic that was
    // parsed already. Text that could break the line (a control byte, invalid UTF-8, a byte order
    // mark, no JSON value at its start) goes through the parser instead, or becomes a string.
    void sendWithRawField(const Json& head, std::string_view key, std::string_view json);

    // Sends `body` as the reply to `request`: the request's id is put right after the type.
    void reply(const Json& request, Json body);

    // Messages sent while a batch lives are written together when the outermost batch ends, so
    // that everything one input gives costs one write. The order stays as sent.
    class Batch {
    public:
        explicit Batch(SidecarServer& server);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SidecarServer& m_server;
    };

    // Handles one complete line as if it had been read; used by start() and by tests.
    void handleLine(QByteArrayView line);

    // Work to finish before the program ends (children to stop): a step is handed a function
    // to call once it is done.
    using StopStep = std::function<void(std::function<void()> done)>;
    void onStop(StopStep step);
    // Runs every stop step at once and calls `done` when the last has finished.
    void stop(std::function<void()> done);

Q_SIGNALS:
    // Standard input reached its end (the app went away) or failed.
    void inputClosed();

private:
    void readInput();
    void output(std::string& line);
    void writeAll(const char* data, size_t size);

    struct Route {
        Handler handler;
        bool needsId = false;
    };

    std::map<std::string, Route> m_routes;
    std::vector<StopStep> m_stopSteps;
    LineBuffer m_input;
    QSocketNotifier* m_notifier = nullptr;
    int m_inputFd = -1;
    int m_outputFd = 1;
    int m_batchDepth = 0;
    std::string m_pending;
};
