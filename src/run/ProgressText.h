// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line that tells how far a copy run is: items and bytes done of the
// total, the current speed and the time it will still take, in German forms.
#include "run/CopyReport.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>

// 1.234.567
QString germanCount(qint64 number);
// 512 Bytes, 9,8 KB, 310 MB, 2,1 GB (units of 1024, one decimal below 10); a
// no-break space (U+00A0) keeps each figure with its unit, here and below.
QString shortSize(qint64 bytes);
// "noch etwa 40 s", "noch etwa 3 min", "noch etwa 1 h 20 min".
QString timeLeftText(qint64 seconds);
// "1.234 von 20.000 Dateien · 310 MB von 2,1 GB · 45 MB/s · noch etwa 40 s";
// the speed and the time are left out while they are not known.
QString copyProgressLine(const CopyProgress &progress, std::optional<double> bytesPerSecond,
                         std::optional<qint64> secondsLeft);

// Speed over the last few seconds, and the time left at the recent pace.
// Each item counts as some bytes of work too, so that a run of many small
// files is not estimated from its bytes alone.
class CopyRateMeter {
public:
    void sample(qint64 nowMs, const CopyProgress &progress);
    std::optional<double> bytesPerSecond() const;
    std::optional<qint64> secondsLeft() const;

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
        double work;
    };
    std::deque<Sample> m_samples;
    double m_workTotal = 0;
};
