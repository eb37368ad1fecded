// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Localization.h"

#include "foundation/GermanQt.h"

bool installGermanTranslations(QCoreApplication &app)
{
    return installGermanQtTranslations(app);
}

QFont designedFont(qreal pointSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    return font;
}

QFont designedNarrowFont(qreal pointSize)
{
    QFont font = designedFont(pointSize);
    font.setStretch(kFormFontStretch);
    return font;
}
