// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowProgram.h"

#include "foundation/TextHelpers.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <string>

#include <limits.h>
#include <unistd.h>

#ifndef ABLAGOR_WINDOW_RELATIVE
#define ABLAGOR_WINDOW_RELATIVE "../libexec/ablagor"
#endif

namespace {

const char kWindowProgram[] = "ablagor-window";

// The folder of this very executable (not of argv[0], which the caller chose).
std::string ownFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    const std::string path(buffer, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int startWindowProgram(char *argv[])
{
    // Only beside this executable: installed, where the package puts it; in
    // the build folder, right next to it. Never searched for on PATH.
    const std::string folder = ownFolder();
    std::string tried;
    int error = ENOENT;
    if (!folder.empty()) {
        for (const std::string &candidate :
             {folder + "/" ABLAGOR_WINDOW_RELATIVE "/" + kWindowProgram, folder + "/" + kWindowProgram}) {
            if (::access(candidate.c_str(), X_OK) != 0) {
                if (tried.empty())
                    tried = candidate;
                continue;
            }
            ::execv(candidate.c_str(), argv);
            error = errno;
            tried = candidate;
            break;
        }
    }
    const QByteArray text =
        QStringLiteral("Das Fenster kann nicht gestartet werden: %1 (%2). Ohne Fenster: "
                       "ablagor --make-version …\n")
            .arg(QString::fromLocal8Bit(tried.empty() ? kWindowProgram : tried.c_str()), errnoText(error))
            .toLocal8Bit();
    std::fputs(text.constData(), stderr);
    return 2;
}
