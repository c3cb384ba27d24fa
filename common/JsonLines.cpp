#include "common/JsonLines.h"

namespace JsonLines {

QByteArray encode(const Json& value)
{
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Json> parseObject(std::string_view text)
{
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

} // namespace JsonLines

void LineBuffer::append(const char* data, qsizetype size)
{
    m_data.append(data, size);
}

QByteArray LineBuffer::takeRemainder()
{
    QByteArray rest = m_data;
    m_data.clear();
    if (rest.endsWith('\r'))
        rest.chop(1);
    return rest;
}
