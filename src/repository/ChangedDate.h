#pragma once
// The changed-date rule, shared by the changed-date selection and the version
// comparison: a copy whose modification time lies at most three seconds from
// the original's has the same date. FAT and some shares keep times in
// two-second steps, so a copy's time may differ a little from its source's.
#include <QtGlobal>

inline constexpr qint64 kChangedDateToleranceSeconds = 3;

// True when the two times (whole seconds) are further apart than the tolerance.
constexpr bool isDateChanged(qint64 a, qint64 b)
{
    return (a > b ? a - b : b - a) > kChangedDateToleranceSeconds;
}
