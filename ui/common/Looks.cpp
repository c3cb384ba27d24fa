/*
 * Turns status, variant and size names into finished colours, labels and measures, and works out
 * where menus and dialogs fit. Colours come from `Theme` at the time of the call and are returned
 * by value, so a look already handed out does not follow a later theme change. Names are compared
 * exactly, case included, and unknown ones fall through to a default look.
 */
#include "ui/common/Looks.h"

#include "ui/common/Theme.h"

#include <algorithm>

namespace Looks {

Badge badge(const QString& status)
{
    using C = Theme::Color;
    // Every status but "running" is drawn as a dot of size 10; the spinner is given 12.
    const auto dot = [](C colour, const char* label) {
        return Badge{false, Theme::color(colour), QString::fromLatin1(label), 10};
    };
    if (status == QLatin1String("running"))
        return Badge{true, Theme::color(C::Success), QStringLiteral("Running"), 12};
    if (status == QLatin1String("waiting_permission"))
        return dot(C::Warning, "Waiting");
    if (status == QLatin1String("idle"))
        return dot(C::Accent, "Idle");
    if (status == QLatin1String("completed"))
        return dot(C::Success, "Done");
    if (status == QLatin1String("errored"))
        return dot(C::Error, "Error");
    if (status == QLatin1String("stopped"))
        return dot(C::TextMuted, "Stopped");
    // A session the CLI recorded outside Orvan.
    if (status == QLatin1String("terminal"))
        return dot(C::TextMuted, "Terminal");
    return Badge{false, Theme::color(C::TextMuted), status, 10};
}

Button button(const QString& variant, const QString& size)
{
    using C = Theme::Color;
    const QColor accent = Theme::color(C::Accent);
    const QColor surface = Theme::color(C::Surface);
    const QColor surfaceHover = Theme::color(C::SurfaceHover);
    const QColor text = Theme::color(C::Text);
    const QColor muted = Theme::color(C::TextMuted);
    const QColor error = Theme::color(C::Error);
    const QColor none(Qt::transparent);

    // The lists below fill background, hover background, text, hover text and border, in the order
    // the struct declares them. Padding and font size keep their defaults.
    Button look;
    if (variant == QLatin1String("secondary")) {
        look = {surface, surfaceHover, text, text, Theme::color(C::Border)};
    } else if (variant == QLatin1String("ghost")) {
        look = {none, surfaceHover, muted, text, none};
    } else if (variant == QLatin1String("danger")) {
        look = {Theme::withAlpha(error, 0.10), Theme::withAlpha(error, 0.20), error, error,
                Theme::withAlpha(error, 0.30)};
    } else {
        // White reads poorly on the light hover colour; the dark background colour reads well.
        look = {accent, Theme::color(C::AccentHover), QColor(Qt::white), Theme::color(C::Bg), none};
    }
    // Any other size, an empty one included, keeps the defaults of 14, 6 and 14.
    if (size == QLatin1String("sm")) {
        look.paddingX = 10;
        look.paddingY = 4;
        look.fontPixels = 12;
    }
    return look;
}

QPointF contextMenuPosition(QPointF at, QSizeF menu, QSizeF window, qreal margin)
{
    QPointF out = at;
    // In a window 800 wide, a menu 200 wide opened at 700 would end at 900, so it moves to 800 -
    // 200 - 8 = 592. One opened at 596 ends at 796 and stays, as the margin counts only once the
    // edge is passed.
    if (out.x() + menu.width() > window.width())
        out.setX(window.width() - menu.width() - margin);
    if (out.y() + menu.height() > window.height())
        out.setY(window.height() - menu.height() - margin);
    // A menu larger than the window still starts inside it.
    out.setX(std::max<qreal>(0, out.x()));
    // This has to follow the shifts above, which can go negative: a menu 200 high in a window 150
    // high gets -58, then 0.
    out.setY(std::max<qreal>(0, out.y()));
    return out;
}

qreal modalPanelWidth(qreal windowWidth)
{
    // A window 400 wide gives 368, one of 544 or more gives 512, and one below 32 gives 0, not a
    // negative width.
    return std::clamp<qreal>(windowWidth - 32, 0, 512);
}

} // namespace Looks

QPointF ViewLooks::contextMenuPosition(qreal x, qreal y, qreal menuWidth, qreal menuHeight,
                                       qreal windowWidth, qreal windowHeight)
{
    return Looks::contextMenuPosition({x, y}, {menuWidth, menuHeight}, {windowWidth, windowHeight});
}
