/*
 * Checks the Markdown renderer, which turns a text into a list of blocks: Rich ones that carry
 * HTML and Code ones that carry plain code and a language. The tests look at how a text is cut
 * into blocks, at fragments that the joined HTML must or must not hold, at the space before each
 * block, and at which link addresses pass. Each table is filled by the slot whose name ends in
 * _data.
 */
#include "ui/conversation/Markdown.h"

#include <QTest>

using Markdown::Block;

namespace {

// "rich", "code:<language>" per block.
QStringList shape(const QList<Block>& blocks)
{
    QStringList out;
    for (const Block& b : blocks)
        out << (b.kind == Block::Kind::Rich ? QStringLiteral("rich") : "code:" + b.language);
    return out;
}

QString allHtml(const QList<Block>& blocks)
{
    QString out;
    for (const Block& b : blocks)
        out += b.html;
    return out;
}

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shape");
        QTest::addColumn<QStringList>("code");

        QTest::newRow("empty") << "" << QStringList{} << QStringList{};
        QTest::newRow("one paragraph") << "Hello **world**" << QStringList{"rich"} << QStringList{};
        QTest::newRow("a block per top-level node")
            << "# Title\n\ntext\n\n- a\n- b\n\n| x |\n|---|\n| 1 |"
            << QStringList{"rich", "rich", "rich", "rich"} << QStringList{};
        // Only the first word of the info string becomes the language, and the line feed before
        // the closing fence is not part of the code.
        QTest::newRow("fenced code splits the text")
            << "Intro\n\n```cpp title\nint x;\nint y;\n```\n\nAfter"
            << QStringList{"rich", "code:cpp", "rich"} << QStringList{"int x;\nint y;"};
        // Indented code has no info string, so the language is empty and the entry is just
        // "code:". The four spaces of indent and the last line feed are gone.
        QTest::newRow("indented code") << "    ls -la\n    pwd\n"
                                       << QStringList{"code:"} << QStringList{"ls -la\npwd"};
        QTest::newRow("two code blocks in a row")
            << "```\na\n```\n```sh\nb\n```" << QStringList{"code:", "code:sh"}
            << QStringList{"a", "b"};
        // The fence belongs to the list item, and just top-level code gets a block of its own.
        QTest::newRow("code inside a list stays in the list")
            << "- item\n\n  ```\n  x\n  ```\n"
            << QStringList{"rich"} << QStringList{};
        // CommonMark closes an open fence at the end of the text, so half-arrived code already is
        // a code block.
        QTest::newRow("unclosed fence while streaming")
            << "Look:\n\n```py\nprint(1)" << QStringList{"rich", "code:py"}
            << QStringList{"print(1)"};
    }

    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shape);
        QFETCH(QStringList, code);
        const QList<Block> blocks = Markdown::render(text);
        // The fetched variable hides the helper of the same name, hence the leading ::.
        QCOMPARE(::shape(blocks), shape);
        QStringList codes;
        for (const Block& b : blocks) {
            if (b.kind == Block::Kind::Code)
                codes << b.code;
        }
        QCOMPARE(codes, code);
    }

    void html_data()
    {
        QTest::addColumn<QString>("text");
        // Fragments are matched as substrings, so attributes and styles not named in a row may
        // change without failing it.
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("lacks");

        QTest::newRow("raw HTML block is literal")
            << "<script>alert(1)</script>" << QStringList{"&lt;script&gt;alert(1)&lt;/script&gt;"}
            << QStringList{"<script"};
        QTest::newRow("inline HTML is literal")
            << "a <b onclick=\"x\">bold</b> c"
            << QStringList{"a &lt;b onclick=&quot;x&quot;&gt;bold&lt;/b&gt; c"}
            << QStringList{"<b "};
        QTest::newRow("text is escaped")
            << "1 < 2 & 3 > 0" << QStringList{"1 &lt; 2 &amp; 3 &gt; 0"} << QStringList{};
        // The link element stays but its href is empty, and the address must not turn up elsewhere
        // in the HTML.
        QTest::newRow("unsafe link is emptied")
            << "[x](javascript:alert(1))" << QStringList{"<a href=\"\""}
            << QStringList{"javascript"};
        QTest::newRow("https link kept")
            << "[site](https://example.com/a?b=1)"
            << QStringList{"href=\"https://example.com/a?b=1\""} << QStringList{};
        QTest::newRow("autolink") << "see www.example.com now"
                                  << QStringList{"<a href=\"http://www.example.com\""}
                                  << QStringList{};
        // The image becomes a link with the alternative text as its label. Without an img element
        // there is nothing for a rich text view to load.
        QTest::newRow("image is not fetched")
            << "![a cat](https://example.com/cat.png)"
            << QStringList{"href=\"https://example.com/cat.png\"", ">a cat</a>"}
            << QStringList{"<img"};
        QTest::newRow("strikethrough")
            << "~~gone~~ and ~also~" << QStringList{"<s>gone</s>", "<s>also</s>"}
            << QStringList{"<del"};
        QTest::newRow("task list")
            << "- [x] done\n- [ ] todo" << QStringList{"☑ done", "☐ todo"} << QStringList{"<input"};
        // The fragments take two alignments from header cells and one from a body cell, so both
        // kinds of cell must carry it.
        QTest::newRow("table alignment and header")
            << "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |"
            << QStringList{"<th align=\"left\"", "<th align=\"center\"", "<td align=\"right\"",
                           "font-weight:600"}
            << QStringList{};
        QTest::newRow("inline code")
            << "run `make -j2`" << QStringList{"<code", "make -j2"} << QStringList{};
        QTest::newRow("ordered list keeps its start")
            << "3. three\n4. four" << QStringList{"<ol start=\"3\""} << QStringList{};
        QTest::newRow("quotation")
            << "> quoted" << QStringList{"quoted", "bgcolor=\"#34d399\""} << QStringList{};
        // Code in a list becomes part of the HTML and so must be escaped, unlike the raw text a
        // Code block holds.
        QTest::newRow("code inside a list is escaped")
            << "- item\n\n  ```\n  <b>x</b>\n  ```\n"
            << QStringList{"<pre", "&lt;b&gt;x&lt;/b&gt;"} << QStringList{"<b>x"};
    }

    void html()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);
        const QString html = allHtml(Markdown::render(text));
        for (const QString& part : contains)
            QVERIFY2(html.contains(part), qPrintable(part + "\n in \n" + html));
        for (const QString& part : lacks)
            QVERIFY2(!html.contains(part), qPrintable(part + "\n in \n" + html));
    }

    void codeIsKeptVerbatim()
    {
        // The sample holds a ready-made entity, a tab and both kinds of quotes: escaping it once
        // more or decoding it would break the comparison.
        const QString code = "if (a < b && c > \"d\") {\n\treturn '&amp;';\n}";
        const QList<Block> blocks = Markdown::render("```c\n" + code + "\n```");
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].code, code);
    }

    // The first block starts flush and blocks are spaced by the larger of the margins that meet.
    void spacing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QList<double>>("spaces");

        const int regular = int(Markdown::Variant::Regular);
        const int small = int(Markdown::Variant::Small);
        // Regular: paragraph 0.4em = 5.6, code 0.5em = 7, h1 bottom 0.4 × 17.5 = 7.
        QTest::newRow("paragraph, code, paragraph")
            << "a\n\n```\nx\n```\n\nb" << regular << QList<double>{0, 7, 7};
        // The margins that meet are not added up: between paragraph and list the gap is 5.6, not
        // the sum of the two.
        QTest::newRow("paragraph, list, paragraph")
            << "a\n\n- x\n\nb" << regular << QList<double>{0, 5.6, 5.6};
        // h2 bottom 0.4 × 15.4 = 6.16, paragraph top 5.6.
        QTest::newRow("heading then paragraph") << "## T\n\np" << regular << QList<double>{0, 6.16};
        QTest::newRow("heading then code")
            << "# Title\n\n```\nx\n```" << regular << QList<double>{0, 7};
        // Small: paragraph 0.2em = 2.2, code 0.5em = 5.5.
        QTest::newRow("small variant") << "a\n\n```\nx\n```" << small << QList<double>{0, 5.5};
    }

    void spacing()
    {
        QFETCH(QString, text);
        QFETCH(int, variant);
        QFETCH(QList<double>, spaces);
        const QList<Block> blocks = Markdown::render(text, Markdown::Variant(variant));
        QList<double> got;
        for (const Block& b : blocks)
            got << b.spaceBefore;
        QCOMPARE(got, spaces);
    }

    // Blocks carry their margins as the space between them, never inside their HTML.
    void marginsLiveBetweenBlocks()
    {
        // If the HTML had margins of its own as well, the gap of 5.6 would be drawn on top of
        // them.
        const QList<Block> blocks = Markdown::render("first\n\nsecond");
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[0].spaceBefore, 0.0);
        QCOMPARE(blocks[1].spaceBefore, 5.6);
        for (const Block& b : blocks)
            QVERIFY2(b.html.startsWith("<p style=\"margin-top:0px; margin-bottom:0px;\">"),
                     qPrintable(b.html));
    }

    void safeAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("safe");
        QTest::newRow("relative path") << "docs/readme.md" << true;
        QTest::newRow("fragment") << "#section" << true;
        // A colon ends a scheme only if no slash or question mark comes before it; this one is
        // part of a relative path.
        QTest::newRow("colon after a slash") << "a/b:c" << true;
        QTest::newRow("colon after a query") << "?q=a:b" << true;
        QTest::newRow("http") << "http://x" << true;
        // Schemes are matched without regard to case.
        QTest::newRow("HTTPS in capitals") << "HTTPS://x" << true;
        QTest::newRow("mailto") << "mailto:a@b.c" << true;
        QTest::newRow("irc") << "irc://x" << true;
        QTest::newRow("ircs") << "ircs://x" << true;
        QTest::newRow("xmpp") << "xmpp:a@b" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("JavaScript mixed case") << "JaVaScRiPt:alert(1)" << false;
        QTest::newRow("data") << "data:text/html;base64,xx" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("vbscript") << "vbscript:x" << false;
        // A colon at the very start leaves an empty scheme, which is refused instead of being read
        // as a relative path.
        QTest::newRow("empty scheme") << ":x" << false;
    }

    void safeAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, safe);
        QCOMPARE(Markdown::isSafeAddress(address), safe);
        // An accepted address comes back unchanged, a refused one as an empty string. The
        // Markdown:: prefix is needed, as the bare name would find this slot.
        QCOMPARE(Markdown::safeAddress(address), safe ? address : QString());
    }
};

// Runs with a QCoreApplication only, so rendering must not depend on anything that needs a
// QGuiApplication.
QTEST_GUILESS_MAIN(TestMarkdown)
#include "tst_markdown.moc"
