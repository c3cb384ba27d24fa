/*
 * Holds the add form's values and reports each change through the single `changed` signal, whether
 * it comes from a field's setter, a parsed line, an error or a reset.
 */
#include "ui/extensions/McpAddForm.h"

#include "ui/extensions/McpCommand.h"

McpAddForm::McpAddForm(QObject* parent)
    : QObject(parent)
{
    m_parsedTimer.setSingleShot(true);
    m_parsedTimer.setInterval(2000);
    // `parsed` reads the timer's active state, so its end must be announced too.
    connect(&m_parsedTimer, &QTimer::timeout, this, &McpAddForm::changed);
}

void McpAddForm::set(QString McpFormValues::*field, const QString& value)
{
    if (m_values.*field == value)
        return;
    m_values.*field = value;
    Q_EMIT changed();
}

void McpAddForm::parse()
{
    const std::optional<ParsedMcpCommand> parsed = McpCommand::parse(m_paste);
    // A failed parse leaves the fields as they were.
    if (!parsed) {
        setError(QStringLiteral("Could not parse command. Expected: claude mcp add ..."));
        return;
    }
    const McpFormFill fill = McpCommand::formFill(*parsed);
    m_error.clear();
    m_values.name = fill.name;
    m_values.transport = fill.transport;
    // A line without a scope keeps the one already picked; the other fields are overwritten.
    if (fill.scope)
        m_values.scope = *fill.scope;
    m_values.command = fill.command;
    m_values.args = fill.args;
    m_values.environment = fill.environment;
    m_values.url = fill.url;
    m_values.headers = fill.headers;
    // Started before the signal, so that readers already see `parsed` as true.
    m_parsedTimer.start();
    Q_EMIT changed();
}

void McpAddForm::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT changed();
}

void McpAddForm::setAdding(bool adding)
{
    if (m_adding == adding)
        return;
    m_adding = adding;
    Q_EMIT changed();
}

void McpAddForm::clear()
{
    m_values = McpFormValues();
    m_paste.clear();
    m_error.clear();
    m_adding = false;
    m_parsedTimer.stop();
    Q_EMIT changed();
}
