#include "ui/extensions/McpServerKey.h"

#include <QCryptographicHash>
#include <algorithm>

namespace McpServerKey {

namespace {

// A map has no order: the same variables listed in another order are the same settings.
Json canonicalMap(JsonRead::StringPairs entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json map = Json::object();
    for (const auto& [name, value] : entries)
        map[name] = value; // a name given twice takes its last value, as the config would
    return map;
}

} // namespace

QString of(const ExtensionProtocol::McpLaunch& launch)
{
    Json canonical = Json::object();
    canonical["transport"] = launch.transport;
    if (launch.transport == "stdio") {
        canonical["command"] = launch.command ? Json(*launch.command) : Json();
        canonical["args"] = launch.args ? Json(*launch.args) : Json::array();
        canonical["env"] = canonicalMap(launch.env.value_or(JsonRead::StringPairs{}));
    } else {
        canonical["url"] = launch.url ? Json(*launch.url) : Json();
        canonical["headers"] = canonicalMap(launch.headers.value_or(JsonRead::StringPairs{}));
    }
    const std::string text = canonical.dump();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toHex());
}

QStringList maskedLines(const JsonRead::StringPairs& entries, const QString& separator)
{
    QStringList lines;
    for (const auto& entry : entries)
        lines << QString::fromStdString(entry.first) + separator + QString::fromUtf8(Mask);
    return lines;
}

} // namespace McpServerKey
