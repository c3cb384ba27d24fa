#pragma once

#include "common/JsonLines.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

// The small texts of the conversation view: the context meter, the thinking and activity lines
// and the debug rows.
namespace ConversationText {

// 1234567 → "1.2M", 45210 → "45k", 999 → "999".
QString compactNumber(qint64 value);

struct ContextMeter {
    bool visible = false;
    double percent = 0; // 0..100
    QString colorName;  // a palette name: "--color-success", "--color-warning" or "--color-error"
    QString label;      // "80%"
    QString tooltip;    // "Context: 160k / 200k"
};
ContextMeter contextMeter(std::optional<qint64> inputTokens, std::optional<qint64> outputTokens,
                          std::optional<qint64> contextWindow);

// "Thinking for 12s..." once a whole second has passed, "Thinking..." before.
QString thinkingText(qint64 startedAtMs, qint64 nowMs);

// The hundred words of the activity line, in order.
const QStringList& activityWords();
// A word drawn at random, never `current` again.
QString nextActivityWord(const QString& current, QRandomGenerator& random);

// What a plan card says while it has no plan text: "Finalizing plan..." while the session is
// at work, and that none came once it has stopped.
QString planPendingText(bool working);

// "Retrying (2/10) in 5 s: overloaded": the CLI waits to try a failed API call again. The
// seconds are rounded up; the error part is left out when there is none.
QString retryText(int attempt, int maxRetries, qint64 delayMs, const QString& error);

// What a debug row calls its entry: the data's `event`, else `type` with ":" and `subtype`,
// else "query" for a prompt, else "data".
QString debugEntryLabel(const Json& data);
// The entry's time of day with milliseconds, on the 24-hour clock.
QString debugEntryTime(qint64 timestampMs);

} // namespace ConversationText

// The same texts for the views.
class ConversationTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString thinking(double startedAtMs, double nowMs)
    {
        return ConversationText::thinkingText(qint64(startedAtMs), qint64(nowMs));
    }
    Q_INVOKABLE static QString nextActivityWord(const QString& current)
    {
        return ConversationText::nextActivityWord(current, *QRandomGenerator::global());
    }
};
