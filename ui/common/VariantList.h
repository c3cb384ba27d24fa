#pragma once

#include <QVariant>
#include <QVariantList>

// A list of values (gadgets, usually) as QML takes a list: each value in a QVariant.
template <typename List> QVariantList variantList(const List& list)
{
    QVariantList out;
    out.reserve(qsizetype(list.size()));
    for (const auto& item : list)
        out.append(QVariant::fromValue(item));
    return out;
}
