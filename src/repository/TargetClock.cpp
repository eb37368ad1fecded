// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/TargetClock.h"

#include "foundation/TextHelpers.h"

#include <QDateTime>
#include <QRandomGenerator>

TargetClock::TargetClock(FileSystem &fs, QString folder) : m_fs(fs), m_folder(std::move(folder)) {}

void TargetClock::look()
{
    // A name of its own, hidden, that no version, mark or probe has. It is
    // made, not touched: a time set by touching it may be this program's.
    const QString probe = joinPath(m_folder, QStringLiteral(".ablagor-uhr-%1")
                                                 .arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                      QLatin1Char('0')));
    const auto before = std::chrono::steady_clock::now();
    if (!m_fs.writeFile(probe, QByteArray())) {
        (void)m_fs.removeFile(probe);
        return;
    }
    const Result<DirEntry> made = m_fs.entryAt(probe);
    const auto after = std::chrono::steady_clock::now();
    (void)m_fs.removeFile(probe);
    if (!made || made->kind != EntryKind::File || made->mtime <= 0)
        return;
    m_bySystem = true;
    m_stamped = made->mtime;
    m_at = before + (after - before) / 2;
}

qint64 TargetClock::now()
{
    std::call_once(m_looked, [this] { look(); });
    if (!m_bySystem)
        return QDateTime::currentSecsSinceEpoch();
    const auto since = std::chrono::steady_clock::now() - m_at;
    return m_stamped + std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

bool TargetClock::bySystem()
{
    std::call_once(m_looked, [this] { look(); });
    return m_bySystem;
}
