/*
 * Turns raw counts, timestamps and JSON entries into the short strings of the conversation view.
 * Callers pass in the current time and the random generator, so the functions keep no state
 * between calls. What they share is the word list, which is built once and then only read.
 * contextMeter formats its tooltip through compactNumber, and nextActivityWord draws from
 * activityWords.
 */
#include "ui/conversation/ConversationText.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace ConversationText {

QString compactNumber(qint64 value)
{
    // The largest unit is tested first. Millions keep one decimal, while thousands round to a
    // whole number, so 45500 gives "46k". Negative values pass both tests and print as they are.
    if (value >= 1000000)
        return QString::number(double(value) / 1000000.0, 'f', 1) + QLatin1Char('M');
    if (value >= 1000)
        return QString::number(std::llround(double(value) / 1000.0)) + QLatin1Char('k');
    return QString::number(value);
}

ContextMeter contextMeter(std::optional<qint64> inputTokens, std::optional<qint64> outputTokens,
                          std::optional<qint64> contextWindow)
{
    ContextMeter meter;
    // Without an input count or a positive window there is no ratio to show, so the meter stays
    // hidden. This check also keeps zero out of the division below. A missing output count merely
    // counts as zero.
    if (!contextWindow || *contextWindow <= 0 || !inputTokens)
        return meter;
    const qint64 used = inputTokens.value_or(0) + outputTokens.value_or(0);
    meter.visible = true;
    // The percentage stops at 100, but the tooltip keeps the real counts: 210000 of 200000 reads
    // "100%" above "Context: 210k / 200k".
    meter.percent = std::min(100.0, double(used) / double(*contextWindow) * 100.0);
    // The thresholds test the unrounded percentage, so 79.6 takes the warning colour although its
    // label rounds to "80%".
    meter.colorName = meter.percent >= 80   ? QStringLiteral("--color-error")
                      : meter.percent >= 50 ? QStringLiteral("--color-warning")
                                            : QStringLiteral("--color-success");
    meter.label = QString::number(std::lround(meter.percent)) + QLatin1Char('%');
    meter.tooltip =
        QStringLiteral("Context: %1 / %2").arg(compactNumber(used), compactNumber(*contextWindow));
    return meter;
}

QString thinkingText(qint64 startedAtMs, qint64 nowMs)
{
    // Integer division drops the started second, so 1999 ms counts as 1. A start later than now
    // would give a negative time and is raised to 0.
    const qint64 seconds = std::max<qint64>(0, (nowMs - startedAtMs) / 1000);
    if (seconds >= 1)
        return QStringLiteral("Thinking for %1s...").arg(seconds);
    return QStringLiteral("Thinking...");
}

const QStringList& activityWords()
{
    static const QStringList words = {
        "brewing",       "cooking up a storm",     "forging",     "stirring the cauldron",
        "tinkering",     "spinning the wheel",     "conjuring",   "hammering the anvil",
        "weaving",       "stoking the furnace",    "simmering",   "pulling some threads",
        "grinding",      "firing up the kiln",     "sculpting",   "turning the crank",
        "whittling",     "brewing a potion",       "churning",    "wrangling the bits",
        "fermenting",    "stitching it together",  "percolating", "chiseling away",
        "distilling",    "untangling the knots",   "calibrating", "shaping the clay",
        "refining",      "polishing the gem",      "honing",      "tuning the instrument",
        "casting",       "threading the needle",   "smithing",    "letting it marinate",
        "kneading",      "concocting a solution",  "tempering",   "unraveling the mystery",
        "splicing",      "cranking the engine",    "fusing",      "lighting the forge",
        "etching",       "feeding the furnace",    "pressing",    "mining for gold",
        "glazing",       "oiling the gears",       "carving",     "reeling it in",
        "milling",       "sanding it smooth",      "alchemizing", "winding the clock",
        "welding",       "buffing to a shine",     "steeping",    "working the bellows",
        "soldering",     "tending the fire",       "infusing",    "laying the bricks",
        "crystallizing", "folding the layers",     "riveting",    "setting the stones",
        "sifting",       "striking the iron",      "annealing",   "summoning the answer",
        "extracting",    "warming up the engine",  "condensing",  "panning the river",
        "coiling",       "channeling the energy",  "filtering",   "spinning some yarn",
        "kindling",      "mixing the mortar",      "tamping",     "unearthing treasure",
        "spooling",      "casting the mold",       "galvanizing", "plying the craft",
        "winnowing",     "transmuting the metals", "dredging",    "whisking it up",
        "lathing",       "wringing it out",        "prospecting", "engraving the details",
        "threshing",     "knitting the pieces",    "quenching",   "divining the answer",
    };
    return words;
}

QString nextActivityWord(const QString& current, QRandomGenerator& random)
{
    const QStringList& words = activityWords();
    QString word;
    do {
        // The upper bound is exclusive, which keeps the index inside the list. The loop ends
        // because the list holds more than one distinct word; a `current` that is not in the list
        // accepts the first draw.
        word = words.at(int(random.bounded(qint64(words.size()))));
    } while (word == current);
    return word;
}

QString debugEntryLabel(const Json& data)
{
    if (!data.is_object())
        return QStringLiteral("data");
    // An `event` that is present but not a string is passed over, and the lookup goes on to
    // `type`.
    if (const auto event = data.find("event"); event != data.end() && event->is_string())
        return QString::fromStdString(event->get<std::string>());
    if (const auto type = data.find("type"); type != data.end() && type->is_string()) {
        QString label = QString::fromStdString(type->get<std::string>());
        // Type "system" with subtype "init" gives "system:init"; a subtype that is missing or not
        // a string leaves the type alone.
        if (const auto sub = data.find("subtype"); sub != data.end() && sub->is_string())
            label += QLatin1Char(':') + QString::fromStdString(sub->get<std::string>());
        return label;
    }
    if (data.contains("prompt"))
        return QStringLiteral("query");
    return QStringLiteral("data");
}

QString debugEntryTime(qint64 timestampMs)
{
    // The timestamp is converted to local time, so the text depends on the machine's time zone.
    return QDateTime::fromMSecsSinceEpoch(timestampMs)
        .time()
        .toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString planPendingText(bool working)
{
    return working ? QStringLiteral("Finalizing plan...")
                   : QStringLiteral("No plan text was found.");
}

QString retryText(int attempt, int maxRetries, qint64 delayMs, const QString& error)
{
    // Adding 999 before dividing rounds up: 4001 ms gives 5 and 4000 ms gives 4. Negative delays
    // count as 0.
    const qint64 seconds = (std::max<qint64>(0, delayMs) + 999) / 1000;
    QString text =
        QStringLiteral("Retrying (%1/%2) in %3 s").arg(attempt).arg(maxRetries).arg(seconds);
    // An error of nothing but whitespace adds no colon. The error is appended after the
    // placeholders are filled, so a "%1" inside it stays as written.
    if (!error.trimmed().isEmpty())
        text += QStringLiteral(": ") + error.trimmed();
    return text;
}

} // namespace ConversationText
