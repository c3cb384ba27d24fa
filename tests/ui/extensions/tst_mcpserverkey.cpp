// The key under which a server's tools are kept, and the masked lines of its secrets.
#include "ui/extensions/McpServerKey.h"

#include <QTest>

using ExtensionProtocol::McpLaunch;
Q_DECLARE_METATYPE(McpLaunch)

namespace {

// Sets args and env even when they are empty, unlike the bare launch in keys_data(), which leaves
// them untouched.
McpLaunch stdio(std::string command, std::vector<std::string> args, JsonRead::StringPairs env)
{
    McpLaunch l;
    l.transport = "stdio";
    l.command = std::move(command);
    l.args = std::move(args);
    l.env = std::move(env);
    return l;
}

McpLaunch remote(std::string transport, std::string url, JsonRead::StringPairs headers)
{
    McpLaunch l;
    l.transport = std::move(transport);
    l.url = std::move(url);
    l.headers = std::move(headers);
    return l;
}

} // namespace

// Compares keys in pairs, since what matters is which launches share one and not what it looks
// like. Two further slots check that a secret shows up neither in the key nor in the masked lines.
class TestMcpServerKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<McpLaunch>("a");
        QTest::addColumn<McpLaunch>("b");
        QTest::addColumn<bool>("same");
        // The stdio rows up to the address row change one thing about this launch, so a wrong
        // result points at the part that caused it.
        const McpLaunch base = stdio("npx", {"-y", "server"}, {{"A", "1"}, {"TOKEN", "s3cret"}});
        QTest::newRow("variables in another order")
            << base << stdio("npx", {"-y", "server"}, {{"TOKEN", "s3cret"}, {"A", "1"}}) << true;
        QTest::newRow("another secret")
            << base << stdio("npx", {"-y", "server"}, {{"A", "1"}, {"TOKEN", "other"}}) << false;
        // The order of arguments carries meaning for a command, so it changes the key, while the
        // order of variables does not.
        QTest::newRow("arguments in another order")
            << base << stdio("npx", {"server", "-y"}, {{"A", "1"}, {"TOKEN", "s3cret"}}) << false;
        QTest::newRow("another command")
            << base << stdio("node", {"-y", "server"}, {{"A", "1"}, {"TOKEN", "s3cret"}}) << false;
        McpLaunch withUrl = base;
        withUrl.url = "https://ignored.example";
        QTest::newRow("an address does not count for stdio") << base << withUrl << true;
        McpLaunch bare;
        bare.transport = "stdio";
        bare.command = "npx";
        QTest::newRow("no arguments or variables, or empty ones")
            << bare << stdio("npx", {}, {}) << true;
        const McpLaunch web = remote("http", "https://mcp.example/x", {{"Authorization", "B 1"}});
        // Address and headers are equal here, so only the transport can make the keys differ.
        QTest::newRow("http and sse at one address")
            << web << remote("sse", "https://mcp.example/x", {{"Authorization", "B 1"}}) << false;
        QTest::newRow("headers in another order")
            << remote("http", "u", {{"A", "1"}, {"B", "2"}})
            << remote("http", "u", {{"B", "2"}, {"A", "1"}}) << true;
        QTest::newRow("another header value")
            << web << remote("http", "https://mcp.example/x", {{"Authorization", "B 2"}}) << false;
        // A=1 followed by A=2 has to give the key of A=2 alone, so the earlier value must leave no
        // trace in it.
        QTest::newRow("a name given twice takes its last value")
            << stdio("c", {}, {{"A", "1"}, {"A", "2"}}) << stdio("c", {}, {{"A", "2"}}) << true;
    }

    void keys()
    {
        QFETCH(McpLaunch, a);
        QFETCH(McpLaunch, b);
        QFETCH(bool, same);
        // Comparing the outcome with the flag tests both directions: equal launches must share a
        // key and different ones must not.
        QCOMPARE(McpServerKey::of(a) == McpServerKey::of(b), same);
    }

    void aKeyHoldsNoSecret()
    {
        const QString key = McpServerKey::of(stdio("npx", {}, {{"TOKEN", "s3cret"}}));
        // The length is fixed at 64 characters, although this launch has far less text than that.
        QCOMPARE(key.size(), 64);
        QVERIFY(!key.contains("s3cret"));
    }

    void valuesAreMasked()
    {
        // Z_TOKEN is given before A to show that the lines keep the order of the input and are not
        // sorted.
        const QStringList lines =
            McpServerKey::maskedLines({{"Z_TOKEN", "s3cret"}, {"A", "x"}}, QStringLiteral(" = "));
        const QString mask = QString::fromUtf8(McpServerKey::Mask);
        // The values have six characters and one, yet both lines end in the same mask, so it does
        // not give away a secret's length.
        QCOMPARE(lines, (QStringList{"Z_TOKEN = " + mask, "A = " + mask}));
    }
};

QTEST_MAIN(TestMcpServerKey)
#include "tst_mcpserverkey.moc"
