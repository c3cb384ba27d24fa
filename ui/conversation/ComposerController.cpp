/*
 * Presents one session's input state to QML and turns key presses into session commands.
 * SessionFollower hands over the session through sessionChanged(), and the getters compute their
 * answers from it on each read, leaving the decisions to ComposerRules. One signal, changed(),
 * announces both a new session and new input text. Without a session the getters fall back to
 * false, empty or default values and the actions do nothing.
 */
#include "ui/conversation/ComposerController.h"

#include "ui/common/Theme.h"
#include "ui/conversation/ComposerRules.h"
#include "ui/conversation/KeyFocus.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

ComposerController::ComposerController(QObject* parent)
    : SessionFollower(parent)
{
}

// A null session is stored like any other, which is why the other methods test m_session before
// using it. The signal goes out on every call, since the same session may arrive with different
// contents.
void ComposerController::sessionChanged(const SessionPtr& session)
{
    m_session = session;
    Q_EMIT changed();
}

bool ComposerController::shown() const
{
    return m_session && ComposerRules::composerShown(*m_session);
}

bool ComposerController::isEnabled() const
{
    return m_session && ComposerRules::enabled(m_session->status);
}

QString ComposerController::placeholder() const
{
    if (!m_session)
        return {};
    return ComposerRules::placeholder(m_session->status, m_session->mayHaveMessages());
}

QString ComposerController::suggestion() const
{
    return m_session ? ComposerRules::suggestion(*m_session).value_or(QString()) : QString();
}

bool ComposerController::autofocus() const
{
    return m_session && !m_session->mayHaveMessages();
}

// With no session the mode bar still gets a valid mode name, that of PermissionMode::Default.
QString ComposerController::permissionMode() const
{
    return PermissionModes::name(m_session ? m_session->permissionMode : PermissionMode::Default);
}

QString ComposerController::gitBranch() const
{
    return m_session ? m_session->gitBranch.value_or(QString()) : QString();
}

bool ComposerController::isWorktree() const
{
    return m_session && m_session->isWorktree.value_or(false);
}

QStringList ComposerController::modes() const
{
    return ComposerRules::modes();
}

QString ComposerController::modeLabel(const QString& mode) const
{
    return ComposerRules::modeLabel(mode);
}

QColor ComposerController::modeColor(const QString& mode) const
{
    const QString name = ComposerRules::modeColourName(mode);
    // "text" names a palette colour, not a hue; Theme::hue() would return an invalid colour for
    // it.
    if (name == QLatin1String("text"))
        return Theme::color(Theme::Color::Text);
    return Theme::hue(name);
}

void ComposerController::setInputText(const QString& text)
{
    // Stops a two-way QML binding from echoing: writing back the same text emits nothing.
    if (text == m_inputText)
        return;
    m_inputText = text;
    Q_EMIT changed();
}

// Depends on the input as well as the session, so setInputText() has to emit changed() for it.
// With a suggestion offered, typing one letter switches from the suggestion to the ordinary
// placeholder.
QString ComposerController::shownPlaceholder() const
{
    return ComposerRules::shownPlaceholder(m_inputText, placeholder(),
                                           m_session ? ComposerRules::suggestion(*m_session)
                                                     : std::nullopt);
}

// Works on the text passed in and leaves m_inputText as it is, so clearing the input is up to the
// caller. True means the message was handed to the commands, not that it was delivered.
bool ComposerController::submit(const QString& input)
{
    SessionCommands* sessionCommands = commands();
    if (!m_session || !sessionCommands)
        return false;
    const auto text = ComposerRules::submission(input, isEnabled());
    if (!text)
        return false;
    sessionCommands->sendSessionMessage(m_session->id, *text, m_session->model,
                                        showingFailureIn(store(), m_session->id));
    return true;
}

QString ComposerController::tabFill(const QString& input) const
{
    if (!m_session)
        return {};
    return ComposerRules::tabFill(input, ComposerRules::suggestion(*m_session), isEnabled())
        .value_or(QString());
}

// A name that PermissionModes cannot parse is ignored. The stored session is not edited here; the
// request goes through the commands.
void ComposerController::setMode(const QString& mode)
{
    const auto known = PermissionModes::parse(mode);
    if (!known)
        return;
    if (SessionCommands* sessionCommands = commands(); sessionCommands && m_session)
        sessionCommands->changePermissionMode(m_session->id, *known,
                                              showingFailureIn(store(), m_session->id));
}

// Counts from the mode in the session, so no separate position in the cycle is kept.
void ComposerController::cycleMode()
{
    if (m_session)
        setMode(ComposerRules::nextMode(PermissionModes::name(m_session->permissionMode)));
}

bool ComposerController::interrupt()
{
    // The status is checked before the command is issued, so Escape on an idle session returns
    // false and sends nothing.
    SessionCommands* sessionCommands = commands();
    if (!m_session || !sessionCommands || !ComposerRules::interrupts(m_session->status))
        return false;
    sessionCommands->interruptSession(m_session->id, showingFailureIn(store(), m_session->id));
    return true;
}

bool ComposerController::mayTakeFocus(QQuickWindow* window)
{
    // Not in a window yet: nothing else can hold the keyboard.
    return !window ||
           (!KeyFocus::popupOpen(window) && !KeyFocus::editingElsewhere(window->activeFocusItem()));
}
