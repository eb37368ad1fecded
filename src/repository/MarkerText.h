// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the version record's readers share of the text in a mark: how a name
// read from one is shown.
#include <QString>
#include <QStringView>
#include <QtGlobal>

// The longest name or host a marker may give: anything longer is cut.
inline constexpr qsizetype kMaxNameLength = 100;

// A name as it may be shown: no control or direction characters that could
// make one line look like another, and of a bounded length.
QString shownName(QStringView raw, qsizetype max = kMaxNameLength);
