#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QSizeF>
#include <QString>

// How the small shared views look for a given state: the status badge, the buttons, and where a
// context menu or a dialog goes. The views only draw what these say.
namespace Looks {

struct Badge {
    Q_GADGET
    Q_PROPERTY(bool spinner MEMBER spinner CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(int size MEMBER size CONSTANT)
public:
    bool spinner = false; // a spinner instead of a dot
    QColor color;
    QString label; // the dot's tooltip; the spinner says only "Loading..."
    int size = 10;
};
// A session status ("running", "idle", ...); an unknown one gets a muted dot named after it.
Badge badge(const QString& status);

struct Button {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor backgroundHover MEMBER backgroundHover CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor textHover MEMBER textHover CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(int paddingX MEMBER paddingX CONSTANT)
    Q_PROPERTY(int paddingY MEMBER paddingY CONSTANT)
    Q_PROPERTY(int fontPixels MEMBER fontPixels CONSTANT)
public:
    QColor background;
    QColor backgroundHover;
    QColor text;
    QColor textHover;
    QColor border; // transparent when there is none
    int paddingX = 14;
    int paddingY = 6;
    int fontPixels = 14;
};
// `variant` "primary" (default), "secondary", "ghost" or "danger"; `size` "sm" or "md" (default).
Button button(const QString& variant, const QString& size);

// Where a context menu of `menu` size opened at `at` goes: moved left or up so that it ends
// `margin` inside the window when it would pass its right or bottom edge, never past the top or
// left edge.
QPointF contextMenuPosition(QPointF at, QSizeF menu, QSizeF window, qreal margin = 8);

// A modal dialog's panel: as wide as the window allows with 16 px at each side, up to 512 px.
qreal modalPanelWidth(qreal windowWidth);

} // namespace Looks

// The same rules for the views.
class ViewLooks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ViewLooks(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static Looks::Badge badge(const QString& status) { return Looks::badge(status); }
    Q_INVOKABLE static Looks::Button button(const QString& variant, const QString& size)
    {
        return Looks::button(variant, size);
    }
    Q_INVOKABLE static QPointF contextMenuPosition(qreal x, qreal y, qreal menuWidth,
                                                   qreal menuHeight, qreal windowWidth,
                                                   qreal windowHeight);
    Q_INVOKABLE static qreal modalPanelWidth(qreal windowWidth)
    {
        return Looks::modalPanelWidth(windowWidth);
    }
};
