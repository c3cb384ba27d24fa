#pragma once

#include "common/JsonLines.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reading fields of JSON from outside (the other program, the CLI, a stored record) without
// trusting its shape: a missing field or one of another type gives the fallback (or nothing),
// never an exception. The one reader both programs use.
namespace JsonRead {

// Text pairs in the order the sender wrote them (environment variables, headers).
using StringPairs = std::vector<std::pair<std::string, std::string>>;

// The member `key` of `object`, or null when `object` is no object or has no such member.
const Json* member(const Json& object, const char* key);

std::optional<std::string> optionalString(const Json& object, const char* key);
std::string string(const Json& object, const char* key, std::string fallback = {});
std::optional<bool> optionalBool(const Json& object, const char* key);
bool boolean(const Json& object, const char* key, bool fallback = false);
// Whole numbers; a fractional number is cut toward zero, anything else gives the fallback.
std::int64_t integer(const Json& object, const char* key, std::int64_t fallback = 0);

// The strings of a list; other elements are skipped. Nothing when the member is no list.
std::optional<std::vector<std::string>> optionalStringList(const Json& object, const char* key);
std::vector<std::string> stringList(const Json& object, const char* key);
// An object's members whose values are strings, in order. Nothing when the member is no object.
std::optional<StringPairs> optionalStringPairs(const Json& object, const char* key);

// The list member as is, or an empty list.
const Json& array(const Json& object, const char* key);

// As text for Qt: a string member, else empty (or nothing).
QString text(const Json& object, const char* key);
// A string value itself, else empty.
QString text(const Json& value);
// The strings of a list member; other elements are skipped.
QStringList textList(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);
// A member as it is shown to the user: a string as it is, absent or null as empty, any other
// value as compact JSON.
QString shownText(const Json& object, const char* key);
// Present and neither null nor the empty string.
bool hasValue(const Json& object, const char* key);
// Neither null nor the empty string.
bool hasValue(const Json& value);
// The string member itself, not a copy: for text that may be long. Null when it is not a string.
const std::string* stringRef(const Json& object, const char* key);
// The string member moved out of `object` (which keeps an empty one); empty when it is not a
// string. For records about to be dropped, whose text need not be copied.
std::string takeString(Json& object, const char* key);
// Any number as a double; anything else gives the fallback.
double number(const Json& object, const char* key, double fallback = 0);

} // namespace JsonRead
