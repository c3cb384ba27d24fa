#pragma once

#include "ui/extensions/McpForm.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

// The fields of the MCP tab's add form while it is open, what "Parse" fills into them, and the
// error and progress lines under them.
class McpAddForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the extensions panel")
    Q_PROPERTY(QString paste MEMBER m_paste NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString transport READ transport WRITE setTransport NOTIFY changed)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY changed)
    Q_PROPERTY(QString args READ args WRITE setArgs NOTIFY changed)
    Q_PROPERTY(QString environment READ environment WRITE setEnvironment NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString headers READ headers WRITE setHeaders NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    // "Parse" reads "Parsed" for a moment after a line was read.
    Q_PROPERTY(bool parsed READ parsed NOTIFY changed)

public:
    explicit McpAddForm(QObject* parent = nullptr);

    const McpFormValues& values() const { return m_values; }
    QString name() const { return m_values.name; }
    QString transport() const { return m_values.transport; }
    QString scope() const { return m_values.scope; }
    QString command() const { return m_values.command; }
    QString args() const { return m_values.args; }
    QString environment() const { return m_values.environment; }
    QString url() const { return m_values.url; }
    QString headers() const { return m_values.headers; }
    void setName(const QString& v) { set(&McpFormValues::name, v); }
    void setTransport(const QString& v) { set(&McpFormValues::transport, v); }
    void setScope(const QString& v) { set(&McpFormValues::scope, v); }
    void setCommand(const QString& v) { set(&McpFormValues::command, v); }
    void setArgs(const QString& v) { set(&McpFormValues::args, v); }
    void setEnvironment(const QString& v) { set(&McpFormValues::environment, v); }
    void setUrl(const QString& v) { set(&McpFormValues::url, v); }
    void setHeaders(const QString& v) { set(&McpFormValues::headers, v); }
    QString error() const { return m_error; }
    bool adding() const { return m_adding; }
    bool parsed() const { return m_parsedTimer.isActive(); }

    // Fills the fields from the pasted line, or says it could not be read.
    Q_INVOKABLE void parse();

    void setError(const QString& error);
    void setAdding(bool adding);
    // Every field back to its first value, for the next time the form opens.
    void clear();

Q_SIGNALS:
    void changed();

private:
    void set(QString McpFormValues::*field, const QString& value);

    McpFormValues m_values;
    QString m_paste;
    QString m_error;
    bool m_adding = false;
    QTimer m_parsedTimer;
};
