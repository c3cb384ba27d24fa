/*
 * Converts Markdown into a list of blocks for Qt to show. cmark-gfm parses the text into a tree,
 * and a Renderer walks it, writing styled HTML for rich blocks and plain text for top-level code.
 * Text taken from the document is escaped before it enters the HTML, and link addresses are first
 * checked against a list of schemes. The space between top-level blocks travels in spaceBefore,
 * while nested blocks carry their margins in their own style. The extensions must be registered
 * before parsing, and the tree has to live until the walk is over.
 */
#include "ui/conversation/Markdown.h"

#include "ui/common/Colors.h"
#include "ui/common/Theme.h"

#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace Markdown {

namespace {

// `base` is the body text size in pixels, and the other numbers are factors. They scale with
// `base`, except headingTop, which is multiplied by the heading's own size.
struct Metrics {
    double base;
    double paragraphMargin; // em
    double headingTop;      // em
    bool smallHeadings;
    double codePadV;
    double codePadH;
};

Metrics metricsFor(Variant variant)
{
    if (variant == Variant::Small)
        return {11, 0.2, 0.5, true, 0.5, 0.75};
    return {14, 0.4, 1.0, false, 0.75, 1.0};
}

// Rounds to a tenth of a pixel: 8.25 gives "8.3px", and 14 gives "14px" without a decimal.
QString px(double value)
{
    return QString::number(std::round(value * 10) / 10) + QStringLiteral("px");
}

QString hex(const char* name)
{
    // Seven characters hold "#rrggbb"; anything after them, such as an alpha part, is cut off.
    return Colors::toCssHex(Theme::named(QString::fromLatin1(name))).left(7);
}

// Works in one pass over the source, so the ampersands it writes are not escaped again. Double
// quotes are replaced because the result also goes into double-quoted attributes; single quotes
// stay, so it must not be put into a single-quoted one.
QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Nodes without literal text give an empty string. The text is copied, so the result does not
// depend on the tree.
QString literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// The node types of extensions are assigned when they are registered and cannot be case labels, so
// tables, task items and strikethrough are told apart by name.
bool isType(cmark_node* node, const char* name)
{
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

void ensureExtensions()
{
    // Registers the extensions once for the process, even when several threads render at the same
    // time.
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// Colours in the forms Qt's rich text reads (no alpha: borders are drawn on the surface).
struct Palette {
    // These lookups run for each Renderer, and render() makes a new one per call, so a render uses
    // the colours the theme gives at that moment.
    QString text = hex("--color-text");
    QString muted = hex("--color-text-muted");
    QString surface = hex("--color-surface");
    QString border = QStringLiteral("#27272a");
    QString accent = hex("--color-accent");
};

class Renderer {
public:
    explicit Renderer(Variant variant)
        : m_m(metricsFor(variant))
    {
    }

    // Every top-level node becomes a block of its own: streaming then re-lays out only the last
    // one, and no rich-text document mixes lists with tables (Qt 6.4 misplaces formats in such a
    // document when a glyph comes from a fallback font).
    QList<Block> run(cmark_node* document)
    {
        QList<Block> blocks;
        double previousBottom = 0;
        for (cmark_node* node = cmark_node_first_child(document); node;
             node = cmark_node_next(node)) {
            // Neighbouring margins collapse to the larger one instead of adding up. At base 14, a
            // paragraph ending with 5.6 before a first-level heading asking for 17.5 gives a gap
            // of 17.5. The first block gets no space at all.
            const auto [top, bottom] = margins(node);
            Block block;
            // Whole hundredths of a pixel, so that equal spacing compares equal.
            block.spaceBefore =
                blocks.isEmpty() ? 0 : std::round(std::max(previousBottom, top) * 100) / 100;
            if (cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK) {
                block.kind = Block::Kind::Code;
                // The code stays unescaped here because it is handed over as plain text, not as
                // HTML.
                block.code = literal(node);
                // The parser ends the literal with a line feed, which would show as an empty last
                // line. Only one is removed, so blank lines the writer left at the end remain.
                if (block.code.endsWith(QLatin1Char('\n')))
                    block.code.chop(1);
                const char* info = cmark_node_get_fence_info(node);
                // Only the first word of the fence info names the language: "cpp numbered" gives
                // "cpp".
                block.language =
                    info ? QString::fromUtf8(info).trimmed().section(QLatin1Char(' '), 0, 0)
                         : QString();
            } else {
                block.kind = Block::Kind::Rich;
                block.html = blockHtml(node, 0); // its own margins are carried by spaceBefore
                // A node that renders to nothing is skipped before previousBottom is updated, so
                // it leaves no gap and does not disturb the spacing of its neighbours.
                if (block.html.isEmpty())
                    continue;
            }
            blocks.append(block);
            previousBottom = bottom;
        }
        return blocks;
    }

private:
    double em(double value) const { return value * m_m.base; }

    // The top and bottom margins of a top-level block, in pixels.
    std::pair<double, double> margins(cmark_node* node) const
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING: {
            // Heading margins follow the heading's own size: at base 14 a first-level heading is
            // 17.5 px, with 17.5 above and 7 below.
            const double size = headingSize(cmark_node_get_heading_level(node));
            return {m_m.headingTop * size, 0.4 * size};
        }
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HTML_BLOCK:
            return {em(m_m.paragraphMargin), em(m_m.paragraphMargin)};
        case CMARK_NODE_LIST:
            return {em(0.3), em(0.3)};
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_BLOCK_QUOTE:
            return {em(0.5), em(0.5)};
        case CMARK_NODE_THEMATIC_BREAK:
            return {em(0.75), em(0.75)};
        default:
            if (isType(node, "table"))
                return {em(0.5), em(0.5)};
            return {0, 0};
        }
    }

    double headingSize(int level) const
    {
        // In the small variant headings keep the body size and stand out by weight alone.
        if (m_m.smallHeadings)
            return m_m.base;
        switch (level) {
        case 1:
            return m_m.base * 1.25;
        case 2:
            return m_m.base * 1.1;
        default:
            return m_m.base;
        }
    }

    QString marginStyle(double top, double bottom, int depth) const
    {
        // At depth 0 the margins are written as zero because run() has already put them into
        // spaceBefore; writing them here too would double the gap.
        const bool outer = depth == 0;
        return QStringLiteral("margin-top:%1; margin-bottom:%2;")
            .arg(px(outer ? 0 : top), px(outer ? 0 : bottom));
    }

    // Renders one block and, through recursion, what it contains. `depth` is 0 for top-level nodes
    // and grows by one inside a quote or a list item. A node type not handled here gives an empty
    // string, which run() takes as nothing to show.
    QString blockHtml(cmark_node* node, int depth)
    {
        const auto [top, bottom] = margins(node);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            // All values go into one arg() call, which replaces the markers in a single pass. A
            // "%2" in the document's text therefore stays text, whereas chained calls could fill
            // it in.
            return QStringLiteral("<p style=\"%1\">%2</p>")
                .arg(marginStyle(top, bottom, depth), inlines(node));
        case CMARK_NODE_HEADING: {
            const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
            return QStringLiteral("<h%1 style=\"%2 font-size:%3; font-weight:600; color:%4; "
                                  "line-height:130%;\">%5</h%1>")
                .arg(QString::number(level), marginStyle(top, bottom, depth),
                     px(headingSize(level)), m_p.text, inlines(node));
        }
        case CMARK_NODE_THEMATIC_BREAK:
            // Qt draws <hr> in the text colour; a one-pixel row takes the border colour.
            return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                                  "style=\"%1\"><tr><td bgcolor=\"%2\" style=\"font-size:1px;\">"
                                  "&#8203;</td></tr></table>")
                .arg(marginStyle(top, bottom, depth), m_p.border);
        case CMARK_NODE_HTML_BLOCK: {
            // Shown as written, never interpreted.
            QString text = escape(literal(node));
            // The text is already escaped when the breaks are inserted; the other way round, the
            // break tags themselves would be escaped and shown. Trailing line feeds go first so
            // that no empty lines follow the block.
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            text.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
            return QStringLiteral("<p style=\"%1\">%2</p>")
                .arg(marginStyle(top, bottom, depth), text);
        }
        case CMARK_NODE_CODE_BLOCK: {
            // Only nested code blocks get here; top-level ones stand alone.
            QString code = literal(node);
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            return QStringLiteral(
                       "<pre style=\"%1 background-color:%2; color:%3; font-size:%4;\">%5</pre>")
                .arg(marginStyle(top, bottom, depth), m_p.surface, m_p.text, px(em(0.85)),
                     escape(code));
        }
        case CMARK_NODE_BLOCK_QUOTE: {
            // The children are rendered one level deeper, so they keep their own margins inside
            // the quote. They may be any block, including further quotes and lists.
            QString inner;
            for (cmark_node* child = cmark_node_first_child(node); child;
                 child = cmark_node_next(child))
                inner += blockHtml(child, depth + 1);
            // Qt's rich text has no side borders: a narrow coloured cell draws the bar.
            return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                                  "style=\"%1\"><tr><td width=\"3\" bgcolor=\"%2\"></td>"
                                  "<td style=\"padding-left:%3; color:%4;\">%5</td></tr></table>")
                .arg(marginStyle(top, bottom, depth), m_p.accent, px(em(0.75)), m_p.muted, inner);
        }
        case CMARK_NODE_LIST:
            return listHtml(node, depth, top, bottom);
        default:
            if (isType(node, "table"))
                return tableHtml(node, depth, top, bottom);
            return {};
        }
    }

    QString listHtml(cmark_node* node, int depth, double top, double bottom)
    {
        // Counts the enclosing lists for the indent. `depth` would not do, as quotes raise it too:
        // a list inside a quote has depth 1 or more but still needs indent 1. The decrement at the
        // end must be reached, or later lists would be indented too far.
        ++m_listDepth;
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        const bool tight = cmark_node_get_list_tight(node);
        // A list inside another block sits closer to its surroundings: at base 14 its margins are
        // 1.4 px instead of 4.2 px.
        const double nestedMargin = em(0.1);
        const double t = depth > 0 ? nestedMargin : top;
        const double b = depth > 0 ? nestedMargin : bottom;
        // A list of tasks shows its boxes instead of bullets.
        bool tasks = !ordered;
        // One ordinary item is enough to bring the bullets back for the whole list; the task items
        // in such a mixed list still get their boxes below.
        for (cmark_node* item = cmark_node_first_child(node); item && tasks;
             item = cmark_node_next(item))
            tasks = isType(item, "tasklist");
        const QString indent = QString::number(m_listDepth);
        // An ordered list keeps the number it starts with, so one that begins at 3 in the source
        // also counts from 3 here.
        QString out =
            ordered ? QStringLiteral("<ol start=\"%1\" style=\"%2 -qt-list-indent:%3;\">")
                          .arg(QString::number(cmark_node_get_list_start(node)),
                               marginStyle(t, b, depth), indent)
                    : QStringLiteral("<ul style=\"%1 -qt-list-indent:%2; list-style-type:%3;\">")
                          .arg(marginStyle(t, b, depth), indent,
                               tasks ? QStringLiteral("none") : QStringLiteral("disc"));
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            const bool lastItem = !cmark_node_next(item);
            QString body;
            if (isType(item, "tasklist"))
                body += cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("☑ ")
                                                                             : QStringLiteral("☐ ");
            for (cmark_node* child = cmark_node_first_child(item); child;
                 child = cmark_node_next(child)) {
                // In a tight list the paragraph's text goes straight into the item, without a
                // paragraph element and its margins. Loose lists and other children, such as
                // nested lists, are rendered as blocks.
                if (tight && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH)
                    body += inlines(child);
                else
                    body += blockHtml(child, depth + 1);
            }
            // The last item has no margin below, since the list's own bottom margin follows it.
            out += QStringLiteral("<li style=\"margin-bottom:%1;\">%2</li>")
                       .arg(px(lastItem ? 0 : em(0.15)), body);
        }
        out += ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
        --m_listDepth;
        return out;
    }

    QString tableHtml(cmark_node* node, int depth, double top, double bottom)
    {
        const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
        const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
        const double font = em(0.9);
        // Cell padding is given in whole pixels: at base 14 the font is 12.6, and 12.6 * 0.45 =
        // 5.67 rounds to 6. At base 11 the same steps give 4.
        QString out = QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" "
                                     "cellpadding=\"%1\" style=\"%2 border-collapse:collapse; "
                                     "border-color:%3; font-size:%4;\">")
                          .arg(QString::number(std::round(font * 0.45)),
                               marginStyle(top, bottom, depth), m_p.border, px(font));
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(row);
            out += QStringLiteral("<tr>");
            int column = 0;
            for (cmark_node* cell = cmark_node_first_child(row); cell;
                 cell = cmark_node_next(cell), ++column) {
                QString align = QStringLiteral("left");
                // The alignment array has one byte per column, 'c' for centre and 'r' for right;
                // other values mean left. The column check keeps the read within the array.
                if (alignments && column < columns) {
                    if (alignments[column] == 'c')
                        align = QStringLiteral("center");
                    else if (alignments[column] == 'r')
                        align = QStringLiteral("right");
                }
                if (header)
                    out += QStringLiteral("<th align=\"%1\" style=\"background-color:%2; "
                                          "font-weight:600; border-color:%3;\">%4</th>")
                               .arg(align, m_p.surface, m_p.border, inlines(cell));
                else
                    out += QStringLiteral("<td align=\"%1\" style=\"border-color:%2;\">%3</td>")
                               .arg(align, m_p.border, inlines(cell));
            }
            out += QStringLiteral("</tr>");
        }
        return out + QStringLiteral("</table>");
    }

    // Joins the HTML of all inline children. It and inlineHtml() call each other, so emphasis
    // inside a link, for example, nests naturally.
    QString inlines(cmark_node* parent)
    {
        QString out;
        for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node))
            out += inlineHtml(node);
        return out;
    }

    QString inlineHtml(cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
            return escape(literal(node));
        case CMARK_NODE_SOFTBREAK:
            // A line feed inside a paragraph is only a wrap in the source, so it becomes a space
            // and the text flows on.
            return QStringLiteral(" ");
        case CMARK_NODE_LINEBREAK:
            return QStringLiteral("<br/>");
        case CMARK_NODE_CODE:
            // Qt ignores padding on inline elements; thin spaces stand in for it.
            return QStringLiteral("<code style=\"background-color:%1; color:%2; font-size:%3;\">"
                                  "&#8201;%4&#8201;</code>")
                .arg(m_p.surface, m_p.accent, px(em(0.9)), escape(literal(node)));
        case CMARK_NODE_HTML_INLINE:
            // Raw tags inside a line are shown as written, like the HTML blocks above.
            return escape(literal(node));
        case CMARK_NODE_EMPH:
            return QStringLiteral("<i>%1</i>").arg(inlines(node));
        case CMARK_NODE_STRONG:
            return QStringLiteral("<span style=\"font-weight:600; color:%1;\">%2</span>")
                .arg(m_p.text, inlines(node));
        case CMARK_NODE_LINK:
            // The address is checked first and escaped afterwards, so the scheme is read from the
            // original text. A refused address leaves the link empty while its label still shows.
            return QStringLiteral(
                       "<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>")
                .arg(escape(safeAddress(QString::fromUtf8(cmark_node_get_url(node)))), m_p.accent,
                     inlines(node));
        case CMARK_NODE_IMAGE: {
            // Remote images are not fetched: the picture is offered as a link.
            const QString address = safeAddress(QString::fromUtf8(cmark_node_get_url(node)));
            // The alternative text comes from the image's children and is already escaped by
            // inlineHtml(). The address that replaces an empty one is not, so it is escaped here.
            QString alt = inlines(node);
            if (alt.isEmpty())
                alt = escape(address);
            return QStringLiteral(
                       "<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>")
                .arg(escape(address), m_p.accent, alt);
        }
        default:
            if (isType(node, "strikethrough"))
                return QStringLiteral("<s>%1</s>").arg(inlines(node));
            // An inline node of an unknown type loses its formatting but keeps its text.
            return inlines(node);
        }
    }

    Metrics m_m;
    Palette m_p;
    int m_listDepth = 0;
};

} // namespace

CodeStyle codeStyle(Variant variant)
{
    // Uses the same 0.85 factor as code nested in other blocks, so both come out at the same
    // scale. At base 14 the three values are 11.9, 10.5 and 14.
    const Metrics m = metricsFor(variant);
    return {m.base * 0.85, m.base * m.codePadV, m.base * m.codePadH};
}

bool isSafeAddress(QStringView address)
{
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // No colon means no scheme, so relative addresses, fragments and the empty address pass.
    if (colon < 0)
        return true;
    // A colon after a slash, question mark or hash belongs to the path, query or fragment:
    // "docs/a:b" passes as relative, while "docs:a/b" goes on to the scheme check.
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0 && at < colon)
            return true; // the colon is not a scheme's
    }
    const QStringView scheme = address.left(colon);
    // The whole part before the colon must equal a listed scheme, ignoring case. "HTTPS:" matches,
    // while "javascript:", "file:" or a scheme with a space in front is refused.
    for (const char* allowed : {"http", "https", "irc", "ircs", "mailto", "xmpp"}) {
        if (scheme.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString safeAddress(const QString& address)
{
    return isSafeAddress(address) ? address : QString();
}

QList<Block> render(const QString& text, Variant variant)
{
    // Has to come before the lookups below, which find only registered extensions.
    ensureExtensions();
    const QByteArray utf8 = text.toUtf8();
    // Safe mode is off on purpose: raw HTML must reach the renderer to be shown as text.
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
        cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        // An extension that is not found is left out, and its syntax then stays ordinary text
        // instead of failing the render.
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    // The length is passed in bytes of UTF-8, which differs from the QString's length once the
    // text leaves ASCII.
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    // The finished tree belongs to the caller and is separate from the parser, so each has its own
    // deleter. Freeing the root frees all nodes below it.
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parser_finish(parser.get()), &cmark_node_free);
    if (!document)
        return {};
    // The blocks hold their own copies of all text, so they stay valid after the tree is freed on
    // return.
    return Renderer(variant).run(document.get());
}

} // namespace Markdown
