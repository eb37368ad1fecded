#pragma once
// A file system whose folder copies can be slowed, watched or made to fail
// one file at a time, the way the copy run really copies.
#include "foundation/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

// Opens a source and a target folder for a test's own folder copy; false
// (and nothing left open) when either cannot be opened.
inline bool openFolderPair(const QString &sourceFolder, const QString &targetFolder, int *in, int *out)
{
    *in = ::open(toNativePath(sourceFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *out = ::open(toNativePath(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*in >= 0 && *out >= 0)
        return true;
    if (*in >= 0)
        ::close(*in);
    if (*out >= 0)
        ::close(*out);
    return false;
}

class InjectingFs : public FileSystem {
public:
    // Called before each file copy, on the worker thread that copies it, with
    // the target folder's full path and the file's name. A non-empty text
    // fails that copy with it as the reason. Must be safe to call from
    // several threads at once.
    std::function<QString(const QString &targetFolder, const QString &name)> beforeCopy;
    // The same for each subfolder the run makes through a folder copy.
    std::function<QString(const QString &targetFolder, const QString &name)> beforeMakeFolder;

    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override
    {
        int in = -1, out = -1;
        if (!openFolderPair(sourceFolder, targetFolder, &in, &out))
            return failure(QStringLiteral("Der Ordner „%1“ kann nicht geöffnet werden.").arg(targetFolder));
        return std::unique_ptr<FolderCopy>(new Copy(in, out, targetFolder, *this));
    }

private:
    class Copy : public FolderCopy {
    public:
        Copy(int in, int out, QString targetFolder, InjectingFs &fs)
            : FolderCopy(in, out), m_targetFolder(std::move(targetFolder)), m_fs(fs)
        {
        }
        Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                    const CopyOptions &options) override
        {
            if (m_fs.beforeCopy) {
                const QString problem = m_fs.beforeCopy(m_targetFolder, targetName);
                if (!problem.isEmpty())
                    return failure(problem);
            }
            return FolderCopy::copyFileAs(sourceName, targetName, options);
        }
        Result<void> makeFolder(const QString &name) override
        {
            if (m_fs.beforeMakeFolder) {
                const QString problem = m_fs.beforeMakeFolder(m_targetFolder, name);
                if (!problem.isEmpty())
                    return failure(problem);
            }
            return FolderCopy::makeFolder(name);
        }

    private:
        QString m_targetFolder;
        InjectingFs &m_fs;
    };
};
