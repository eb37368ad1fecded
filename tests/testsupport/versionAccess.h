// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which versions of a repository folder a scan listed and whose inventory it
// opened, as an InjectingFs's hook sees them (several threads at once): each
// version by its number, the first three characters of its folder's name.
#include "repository/Inventory.h"
#include "testsupport/injectingFs.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class VersionAccess {
public:
    explicit VersionAccess(QString repository) : m_repository(std::move(repository) + QLatin1Char('/')) {}

    // Version folders (by name) whose folders cannot be listed ("Zugriff verweigert").
    QStringList locked;

    // The hook for InjectingFs::fault; this must outlive the file system's use.
    InjectingFs::Fault hook()
    {
        return [this](FsOp op, const QString &path) {
            if ((op != FsOp::List && op != FsOp::Open) || !path.startsWith(m_repository))
                return QString();
            const QString version = path.mid(m_repository.size()).section(QLatin1Char('/'), 0, 0);
            QMutexLocker lock(&m_mutex);
            if (op == FsOp::Open) {
                if (path.endsWith(QString::fromUtf16(kInventoryName)))
                    m_opened.insert(version.left(3));
                return QString();
            }
            m_listed.insert(version.left(3));
            return locked.contains(version) ? QStringLiteral("Zugriff verweigert") : QString();
        };
    }

    // Sorted, each once, since the last call.
    QStringList takeListed() { return take(m_listed); }
    QStringList takeOpened() { return take(m_opened); }

private:
    QStringList take(QSet<QString> &set)
    {
        QMutexLocker lock(&m_mutex);
        QStringList list(set.begin(), set.end());
        set.clear();
        list.sort();
        return list;
    }

    const QString m_repository;
    QMutex m_mutex;
    QSet<QString> m_listed;
    QSet<QString> m_opened;
};
