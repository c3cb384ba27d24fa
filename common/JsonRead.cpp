/*
 * Reads single fields of a JSON object by checking the type before each access, so that a wrong
 * shape ends in a fallback. Lookups by key go through member(), except in takeString(), which
 * needs to change the object. The optional forms tell a missing or mistyped field from a real
 * value; the plain forms build on them or on member() and merge the two. member(), stringRef() and
 * array() hand out access into the caller's JSON, which must outlive its use.
 */
#include "common/JsonRead.h"

#include <cmath>

namespace JsonRead {

// The pointer leads into `object`. ordered_json keeps its members in a vector, so adding or
// erasing one can leave the pointer dangling.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> optionalString(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::string string(const Json& object, const char* key, std::string fallback)
{
    // An empty string is a value: `{"a":""}` gives the empty string, not the fallback.
    auto value = optionalString(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

bool boolean(const Json& object, const char* key, bool fallback)
{
    return optionalBool(object, key).value_or(fallback);
}

std::int64_t integer(const Json& object, const char* key, std::int64_t fallback)
{
    const Json* value = member(object, key);
    if (!value)
        return fallback;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // A cast of a double outside the range of int64 is undefined. The bound lies just below
        // 2^63 (about 9.223e18), so 1e19 gives the fallback, while 3.9 becomes 3 and -3.9 becomes
        // -3. NaN needs the isfinite() test, as it compares false with any bound.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return fallback;
        return static_cast<std::int64_t>(d);
    }
    return fallback;
}

// Skipped elements leave no gap: `["a",1,"b"]` gives two strings, with b at index 1, so positions
// may differ from the sender's. A list without strings gives an empty vector, not nothing.
std::optional<std::vector<std::string>> optionalStringList(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& element : *value) {
        if (element.is_string())
            out.push_back(element.get<std::string>());
    }
    return out;
}

std::vector<std::string> stringList(const Json& object, const char* key)
{
    return optionalStringList(object, key).value_or(std::vector<std::string>{});
}

// `{"A":"1","B":2}` gives only the pair A and 1; a number is not turned into text.
std::optional<StringPairs> optionalStringPairs(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_object())
        return std::nullopt;
    StringPairs out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (it.value().is_string())
            out.emplace_back(it.key(), it.value().get<std::string>());
    }
    return out;
}

const Json& array(const Json& object, const char* key)
{
    // Static, so that the reference returned for a missing list stays valid after the call.
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value && value->is_array() ? *value : empty;
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    // get_ref() reads the string in place, so the only copy is the conversion from UTF-8.
    return QString::fromStdString(value->get_ref<const std::string&>());
}

QString text(const Json& object, const char* key)
{
    return optionalText(object, key).value_or(QString());
}

QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>())
                             : QString();
}

QStringList textList(const Json& object, const char* key)
{
    QStringList list;
    for (const std::string& item : stringList(object, key))
        list.append(QString::fromStdString(item));
    return list;
}

QString shownText(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    // 5 is shown as `5` and `[1,2]` as `[1,2]`. False and 0 are shown too, as only null and absent
    // count as empty.
    return QString::fromStdString(value->dump());
}

bool hasValue(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && hasValue(*value);
}

bool hasValue(const Json& value)
{
    // Looks at presence, not truth: false, 0, `{}` and `[]` all count as values.
    return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

std::string takeString(Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    // Looked up here because member() gives only const access, and std::move on a const string
    // would quietly copy it.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return std::move(it->get_ref<std::string&>());
}

const std::string* stringRef(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    // The pointer tells an empty string (not null) from a missing one (null), and is valid only as
    // long as the member is unchanged.
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

double number(const Json& object, const char* key, double fallback)
{
    const Json* value = member(object, key);
    // Whole numbers are accepted as well; beyond 2^53 a double can no longer hold each of them
    // exactly.
    return value && value->is_number() ? value->get<double>() : fallback;
}

} // namespace JsonRead
