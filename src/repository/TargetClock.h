// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time as the file system of a repository tells it: a marker's refresh
// is stamped by that clock, so a reader on a computer whose clock is off
// judges it by the same clock, not by its own.
#include "foundation/FileSystem.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <mutex>

class TargetClock {
public:
    // folder: where a look at the clock may write its probe file (the
    // repository folder). Nothing is written before now() is asked.
    TargetClock(FileSystem &fs, QString folder);
    TargetClock(const TargetClock &) = delete;
    TargetClock &operator=(const TargetClock &) = delete;

    // Seconds since the epoch by the file system's clock: the time stamped
    // on a file written there at the first call, carried on by this
    // computer's steady clock. Where nothing can be written there (no right,
    // a read-only share), the reader's own clock. Safe from several threads.
    qint64 now();
    // Whether now() goes by the file system (false: the reader's clock).
    bool bySystem();

private:
    void look();

    FileSystem &m_fs;
    const QString m_folder;
    std::once_flag m_looked;
    bool m_bySystem = false;
    qint64 m_stamped = 0;
    std::chrono::steady_clock::time_point m_at;
};
