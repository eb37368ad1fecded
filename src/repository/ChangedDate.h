// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The changed-date rule, shared by the changed-date selection and the version
// comparison: a copy whose modification time lies at most three seconds from
// the original's has the same date. FAT and some shares keep times in
// two-second steps, so a copy's time may differ a little from its source's.
// The tolerance is for the time alone: a copy of another size holds other
// bytes, however close its time (an edit within the same few seconds).
#include <QtGlobal>

inline constexpr qint64 kChangedDateToleranceSeconds = 3;

// True when the two times (whole seconds) are further apart than the tolerance.
constexpr bool isDateChanged(qint64 a, qint64 b)
{
    return (a > b ? a - b : b - a) > kChangedDateToleranceSeconds;
}

// True when a file no longer matches its copy: another size, whatever the
// times, or the same size at a time further off than the tolerance.
constexpr bool isCopyChanged(qint64 size, qint64 mtime, qint64 copySize, qint64 copyMtime)
{
    return size != copySize || isDateChanged(mtime, copyMtime);
}
