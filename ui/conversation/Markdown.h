#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

// Assistant text as GitHub Flavored Markdown, turned into blocks the views can draw: top-level
// code blocks stand alone (they get a copy button and scroll sideways), everything else becomes
// the rich-text subset Qt renders, styled after the app's Markdown table. Raw HTML shows as
// literal text, addresses pass the safe-address rule, and remote images are never fetched.
namespace Markdown {

enum class Variant {
    Regular, // the assistant's text, 14 px
    Small,   // sub-agent text, 11 px
};

struct Block {
    enum class Kind { Rich, Code };
    Kind kind = Kind::Rich;
    QString html;     // Rich: the block's HTML
    QString code;     // Code: the code as written, without its last line feed
    QString language; // Code: the first word of the fence's info string
    // Vertical space before this block, in pixels: the larger of the two margins that meet,
    // none before the first block.
    double spaceBefore = 0;

    bool operator==(const Block& other) const = default;
};

QList<Block> render(const QString& text, Variant variant = Variant::Regular);

// How a standalone code block is drawn in each variant, in pixels.
struct CodeStyle {
    Q_GADGET
    Q_PROPERTY(double fontPixels MEMBER fontPixels CONSTANT)
    Q_PROPERTY(double paddingVertical MEMBER paddingVertical CONSTANT)
    Q_PROPERTY(double paddingHorizontal MEMBER paddingHorizontal CONSTANT)
public:
    double fontPixels;
    double paddingVertical;
    double paddingHorizontal;
};
CodeStyle codeStyle(Variant variant);

// An address is kept when it has no scheme (no ":" before the first "/", "?" or "#") or its
// scheme is http, https, irc, ircs, mailto or xmpp in any letter case; otherwise it is dropped.
bool isSafeAddress(QStringView address);
QString safeAddress(const QString& address);

} // namespace Markdown
