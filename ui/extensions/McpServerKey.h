#pragma once

#include "ui/sidecar/ExtensionProtocol.h"

#include <QString>

// What the MCP tab keeps and shows of a server's launch settings without keeping or showing the
// values of its environment variables and headers, which are often secrets.
namespace McpServerKey {

// One key per set of launch settings: the transport with, for stdio, the command, arguments and
// environment, otherwise the address and headers. Name and scope are not part of it, so two
// servers started alike are introspected once. It is a digest, so the secrets it is made of are
// not held in the clear in the app's state.
QString of(const ExtensionProtocol::McpLaunch& launch);

// What stands in place of a variable's or header's value.
inline constexpr const char* Mask = "••••••••";

// "{name}{separator}{mask}" for each entry, in the order given.
QStringList maskedLines(const JsonRead::StringPairs& entries, const QString& separator);

} // namespace McpServerKey
