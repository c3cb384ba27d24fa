#include "ui/common/Looks.h"

#include "ui/common/Theme.h"

#include <algorithm>

namespace Looks {

Badge badge(const QString& status)
{
    const auto dot = [](const char* colour, const char* label) {
        return Badge{false, Theme::named(QString::fromLatin1(colour)), QString::fromLatin1(label),
                     10};
    };
    if (status == QLatin1String("running"))
        return Badge{true, Theme::named(QStringLiteral("--color-success")),
                     QStringLiteral("Running"), 12};
    if (status == QLatin1String("waiting_permission"))
        return dot("--color-warning", "Waiting");
    if (status == QLatin1String("idle"))
        return dot("--color-accent", "Idle");
    if (status == QLatin1String("completed"))
        return dot("--color-success", "Done");
    if (status == QLatin1String("errored"))
        return dot("--color-error", "Error");
    if (status == QLatin1String("stopped"))
        return dot("--color-text-muted", "Stopped");
    return Badge{false, Theme::named(QStringLiteral("--color-text-muted")), status, 10};
}

Button button(const QString& variant, const QString& size)
{
    const QColor accent = Theme::named(QStringLiteral("--color-accent"));
    const QColor surface = Theme::named(QStringLiteral("--color-surface"));
    const QColor surfaceHover = Theme::named(QStringLiteral("--color-surface-hover"));
    const QColor text = Theme::named(QStringLiteral("--color-text"));
    const QColor muted = Theme::named(QStringLiteral("--color-text-muted"));
    const QColor error = Theme::named(QStringLiteral("--color-error"));
    const QColor none(Qt::transparent);

    Button look;
    if (variant == QLatin1String("secondary")) {
        look = {surface, surfaceHover, text, text, Theme::named(QStringLiteral("--color-border"))};
    } else if (variant == QLatin1String("ghost")) {
        look = {none, surfaceHover, muted, text, none};
    } else if (variant == QLatin1String("danger")) {
        look = {Theme::withAlpha(error, 0.10), Theme::withAlpha(error, 0.20), error, error,
                Theme::withAlpha(error, 0.30)};
    } else {
        // White reads poorly on the light hover colour; the dark background colour reads well.
        look = {accent, Theme::named(QStringLiteral("--color-accent-hover")), QColor(Qt::white),
                Theme::named(QStringLiteral("--color-bg")), none};
    }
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
    if (out.x() + menu.width() > window.width())
        out.setX(window.width() - menu.width() - margin);
    if (out.y() + menu.height() > window.height())
        out.setY(window.height() - menu.height() - margin);
    // A menu larger than the window still starts inside it.
    out.setX(std::max<qreal>(0, out.x()));
    out.setY(std::max<qreal>(0, out.y()));
    return out;
}

qreal modalPanelWidth(qreal windowWidth)
{
    return std::clamp<qreal>(windowWidth - 32, 0, 512);
}

} // namespace Looks

QVariantMap ViewLooks::badge(const QString& status)
{
    const Looks::Badge b = Looks::badge(status);
    return {{QStringLiteral("spinner"), b.spinner},
            {QStringLiteral("color"), b.color},
            {QStringLiteral("label"), b.label},
            {QStringLiteral("size"), b.size}};
}

QVariantMap ViewLooks::button(const QString& variant, const QString& size)
{
    const Looks::Button b = Looks::button(variant, size);
    return {{QStringLiteral("background"), b.background},
            {QStringLiteral("backgroundHover"), b.backgroundHover},
            {QStringLiteral("text"), b.text},
            {QStringLiteral("textHover"), b.textHover},
            {QStringLiteral("border"), b.border},
            {QStringLiteral("paddingX"), b.paddingX},
            {QStringLiteral("paddingY"), b.paddingY},
            {QStringLiteral("fontPixels"), b.fontPixels}};
}

QPointF ViewLooks::contextMenuPosition(qreal x, qreal y, qreal menuWidth, qreal menuHeight,
                                       qreal windowWidth, qreal windowHeight)
{
    return Looks::contextMenuPosition({x, y}, {menuWidth, menuHeight}, {windowWidth, windowHeight});
}
