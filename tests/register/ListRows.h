#pragma once
// What the record list shows, read off its rows as a user sees them.

#include "tests/support/AppHarness.h"

#include "platform/Elements.h"

#include <QQuickItem>
#include <QStringList>

inline QStringList rowNames(testkit::App &app)
{
    QStringList names;
    for (QQuickItem *row : app.item("scrollContent")->childItems())
        if (row->isVisible())
            names << platform::text(platform::findElement(row, QStringLiteral("TyrantName")));
    return names;
}
