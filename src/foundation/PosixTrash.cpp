// The desktop's trash.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"

#include <QFile>

namespace {

// QFile words its reasons as the system does, in English; the number behind
// the words gives the German reason.
QString germanReasonFor(const QString &systemText)
{
    for (int err = 1; err < 200; ++err) {
        if (qt_error_string(err) == systemText)
            return errnoText(err);
    }
    return QStringLiteral("Der Papierkorb hat die Datei nicht angenommen");
}

}  // namespace

Result<void> PosixFileSystem::moveToTrash(const QString &path)
{
    // QFile takes the name in the locale's encoding; a name that would not
    // survive that could end up naming another file.
    if (QFile::encodeName(path) != toNativePath(path))
        return failure(QStringLiteral("Der Dateiname lässt sich nicht in den Papierkorb übergeben"));
    QFile file(path);
    if (!file.moveToTrash())
        return failure(germanReasonFor(file.errorString()));
    return {};
}
