// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/LoginName.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

QString loginName()
{
    return loginNameOf(currentUserId());
}

uint currentUserId()
{
    return ::geteuid();
}

QString loginNameOf(uint userId)
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    struct passwd entry;
    struct passwd *found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(uid_t(userId), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || found == nullptr || found->pw_name == nullptr)
        return QString();

    QString name = QString::fromLocal8Bit(found->pw_name);
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && name.at(end - 1) == QLatin1Char(' '))
        --end;
    return name.mid(begin, end - begin);
}
