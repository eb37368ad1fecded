// SPDX-License-Identifier: GPL-3.0-or-later
// helper_reserve REPO USER [MARKER [START_MS]]
// Takes a version number in REPO for USER, then writes five files holding MARKER
// (default: USER) into the new folder and prints the folder's name. With START_MS
// (milliseconds since the epoch) it waits until then, so that several copies
// started together really race. Exit 0 on success, 1 on failure, 2 on wrong use.
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QString argument(const char *text)
{
    return fromNativePath(text, qsizetype(qstrlen(text)));
}

bool writeFile(const QString &path, const QByteArray &content)
{
    std::FILE *file = std::fopen(toNativePath(path).constData(), "wbx");  // never into an existing file
    if (!file)
        return false;
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), file) == size_t(content.size());
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 5)
        return 2;
    const QString repository = argument(argv[1]);
    const QString user = argument(argv[2]);
    const QByteArray marker = argc > 3 ? QByteArray(argv[3]) : QByteArray(argv[2]);
    if (argc > 4) {
        const qint64 startAt = QByteArray(argv[4]).toLongLong();
        const qint64 wait = startAt - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }

    PosixFileSystem fs;
    const Result<VersionReservation> reservation = reserveVersionFolder(fs, repository, 1, user, QString());
    if (!reservation.ok()) {
        std::fprintf(stderr, "%s\n", reservation.error().toUtf8().constData());
        return 1;
    }
    for (int i = 1; i <= 5; ++i) {
        const QString path = reservation->path + QStringLiteral("/teil%1").arg(i);
        if (!writeFile(path, marker + '\n' + QByteArray::number(i) + '\n')) {
            std::fprintf(stderr, "cannot write %s\n", toNativePath(path).constData());
            return 1;
        }
    }
    std::printf("%s\n", toNativePath(reservation->name).constData());
    return 0;
}
