#pragma once

#include "ui/state/Records.h"

#include <QString>
#include <QStringList>
#include <optional>

// The rules of the composer, the permission-mode bar and the session view's keys.
namespace ComposerRules {

// Enter: the text to send (trimmed), or nothing when it is blank or the composer is disabled.
std::optional<QString> submission(const QString& input, bool enabled);
// Tab: the suggestion that fills the input, or nothing when the key is not the composer's.
std::optional<QString> tabFill(const QString& input, const std::optional<QString>& suggestion,
                               bool enabled);

// An idle session takes a message, and so does one that errored or stopped (a crashed CLI or
// companion): its next message resumes Claude's conversation.
bool enabled(SessionStatus status);
QString placeholder(SessionStatus status, bool hasMessages);
// The suggestion offered: only while idle and with messages.
std::optional<QString> suggestion(const Session& session);
// The placeholder shown: the suggestion while the input is empty and one is offered.
QString shownPlaceholder(const QString& input, const QString& placeholder,
                         const std::optional<QString>& suggestion);
// A live session that is at work or can take input, with no request waiting.
bool composerShown(const Session& session);

// Permission modes in cycling order: "default", "plan", "auto-accept".
const QStringList& modes();
QString modeLabel(const QString& mode);      // "Manual", "Plan", "Auto-Accept"
QString modeColourName(const QString& mode); // "text", "teal-400", "purple-400"
// Shift+Tab: the mode after `mode`; an unknown mode gives "default".
QString nextMode(const QString& mode);

// Escape interrupts only a session that is working or waiting for an answer.
bool interrupts(SessionStatus status);

} // namespace ComposerRules
