/*
 * Runs named host commands with JSON arguments and answers each with a JSON value or a failure.
 * The entry point checks the arguments, then hands the work to the platform commands or to child
 * processes for git and the Claude CLI, whose output the functions at the top turn into records.
 * All of them report through one wrapper that queues the answer on the event loop. The host object
 * is the context of every run, so its lifetime bounds the answers.
 */
#include "host/HostCommands.h"

#include "common/ClaudeLocator.h"
#include "host/PlatformCommands.h"

#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <memory>

namespace HostCommandAnswers {

// Gives no value for a failed run or blank output. Trimming removes the newline that git prints:
// "main\n" becomes "main".
std::optional<QString> gitConfigValue(const ProcessOutput& output)
{
    if (!output.succeeded)
        return std::nullopt;
    QString value = QString::fromUtf8(output.out).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// The values are taken by position, so the indexes here must match the order of gitConfigKeys. An
// absent value becomes null, except that gpg_sign is true for the exact text "true" and false for
// anything else, absence included.
Json gitConfig(const GitConfigValues& values)
{
    const auto text = [](const std::optional<QString>& value) {
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    return Json{
        {"user_name", text(values[0])},      {"user_email", text(values[1])},
        {"signing_key", text(values[2])},    {"gpg_sign", values[3] == QStringLiteral("true")},
        {"default_branch", text(values[4])}, {"credential_helper", text(values[5])},
    };
}

// Reduces the CLI's answer to a record with fixed keys. Whatever cannot be read, from a failed run
// to a field of the wrong type, becomes null, or false for logged_in, so callers always get the
// same shape.
Json claudeAuthStatus(const ProcessOutput& output)
{
    // Text after the value makes the whole answer unreadable, as a parse error does.
    const Json answer = output.succeeded
                            ? Json::parse(output.out.begin(), output.out.end(), nullptr, false)
                            : Json();
    // Returns a pointer into `answer`, or null when the key is absent or the answer is no object.
    // Parsing without exceptions yields a discarded value on bad input, which also fails the
    // is_object() test.
    const auto field = [&answer](const char* key) -> const Json* {
        if (!answer.is_object())
            return nullptr;
        const auto it = answer.find(key);
        return it == answer.end() ? nullptr : &*it;
    };
    const auto text = [&field](const char* key) {
        const Json* value = field(key);
        return value && value->is_string() ? *value : Json(nullptr);
    };
    const Json* loggedIn = field("loggedIn");
    // Only a JSON boolean counts: the string "true" gives false.
    return Json{
        {"logged_in", loggedIn && loggedIn->is_boolean() && loggedIn->get<bool>()},
        {"email", text("email")},
        {"org_name", text("orgName")},
        {"subscription_type", text("subscriptionType")},
        {"auth_method", text("authMethod")},
    };
}

} // namespace HostCommandAnswers

namespace {

using Answer = PlatformCommands::Answer;

// Argument `key` of `args` as text, or the refusal to answer with.
Result<QString> textArgument(const QString& command, const Json& args, const char* key)
{
    const auto refuse = [&](const QString& why) {
        return Failure{QStringLiteral("invalid args `%1` for command `%2`: %3")
                           .arg(QLatin1String(key), command, why)};
    };
    const auto it = args.is_object() ? args.find(key) : args.end();
    // is_object() is tested again because `it` comes from a lookup only when `args` is an object;
    // null or an array is reported as a missing key.
    if (!args.is_object() || it == args.end())
        return refuse(QStringLiteral("missing required key %1").arg(QLatin1String(key)));
    // A number under "path", for example, is refused with "expected a string, got number".
    if (!it->is_string())
        return refuse(
            QStringLiteral("expected a string, got %1").arg(QLatin1String(it->type_name())));
    return QString::fromStdString(it->get<std::string>());
}

// One git at a time: six at once would be six processes for one small record.
void readGitConfig(QObject* context, std::shared_ptr<HostCommandAnswers::GitConfigValues> values,
                   std::size_t next, Answer done)
{
    // `next` is the index of the key to read; when it reaches the size, every slot has been
    // visited and the record can be built.
    if (next == values->size()) {
        done(HostCommandAnswers::gitConfig(*values));
        return;
    }
    const QStringList args = {QStringLiteral("config"), QStringLiteral("--global"),
                              QLatin1String(HostCommandAnswers::gitConfigKeys[next])};
    HostProcess::run(context, QStringLiteral("git"), args,
                     [context, values, next, done](ProcessOutput output) {
                         (*values)[next] = HostCommandAnswers::gitConfigValue(output);
                         // The next read starts from the callback of the previous one. A failed
                         // read just leaves its slot empty and the chain goes on, so one unset key
                         // does not cost the others.
                         readGitConfig(context, values, next + 1, done);
                     });
}

void readClaudeAuthStatus(QObject* context, Answer done)
{
    // The same program the sessions run, so that the account shown is theirs.
    const Result<QString> program = ClaudeLocator::find();
    // A missing program is answered like an unreadable reply, as logged out with null fields, and
    // not as a failure.
    if (!program) {
        done(HostCommandAnswers::claudeAuthStatus(ProcessOutput{}));
        return;
    }
    const QStringList args = {QStringLiteral("auth"), QStringLiteral("status"),
                              QStringLiteral("--json")};
    HostProcess::run(context, program.value(), args, [done](ProcessOutput output) {
        done(HostCommandAnswers::claudeAuthStatus(output));
    });
}

} // namespace

HostCommands::HostCommands(QObject* parent)
    : QObject(parent)
{
}

HostCommands::~HostCommands()
{
    // A child still running when the app quits (the CLI asked for the account a moment before)
    // ends with it, without an answer.
    for (QProcess* child : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Disconnecting comes first, so that the finish brought about by kill() reaches no
        // handler. The wait is limited to one second per child, which bounds the delay on
        // quitting.
        child->disconnect();
        child->kill();
        child->waitForFinished(1000);
    }
}

void HostCommands::run(const QString& name, const Json& args,
                       std::function<void(Result<Json>)> done)
{
    // Every answer goes through the event loop, also one known at once, so that no caller sees
    // `done` run inside run().
    const Answer answer = [self = QPointer<HostCommands>(this), done](Result<Json> result) {
        // An answer may arrive after this object is gone, and is then dropped. The object is also
        // the target of the queued call, so Qt discards a call still pending when it is destroyed.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    };

    // Both arguments are checked before anything is started, and the first bad one decides the
    // refusal: with both missing, the answer names "path".
    if (name == QLatin1String("open_in_editor")) {
        const Result<QString> path = textArgument(name, args, "path");
        if (!path)
            return answer(Failure{path.error()});
        const Result<QString> bundleId = textArgument(name, args, "bundleId");
        if (!bundleId)
            return answer(Failure{bundleId.error()});
        PlatformCommands::openInEditor(this, path.value(), bundleId.value(), answer);
    } else if (name == QLatin1String("reveal_in_finder")) {
        const Result<QString> path = textArgument(name, args, "path");
        if (!path)
            return answer(Failure{path.error()});
        PlatformCommands::reveal(this, path.value(), answer);
    } else if (name == QLatin1String("get_default_editor")) {
        PlatformCommands::defaultEditor(this, answer);
    } else if (name == QLatin1String("get_git_config")) {
        // Each request gets its own set of values, so overlapping requests do not write into each
        // other's record.
        readGitConfig(this, std::make_shared<HostCommandAnswers::GitConfigValues>(), 0, answer);
    } else if (name == QLatin1String("get_claude_auth_status")) {
        readClaudeAuthStatus(this, answer);
    } else {
        // An unknown name is answered too, so the caller is not left waiting for `done`.
        answer(Failure{QStringLiteral("Unknown command: ") + name});
    }
}
