// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder copy of PosixFileSystem (not part of the interface): copies by
// name between two open folders, with few system calls per file, each
// relative to the two folder descriptors.
#include "foundation/Checksum.h"
#include "foundation/FileSystem.h"
#include "foundation/SystemCalls.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>


#include <sys/stat.h>
#include <sys/types.h>

// What the folder copies onto one target file system learnt about it, kept
// by the file system object for the next folder copy onto the same mount:
// on a share every question is a round trip to the server, so it is asked
// once per run instead of once per folder. Only what a wrong answer cannot
// turn into a loss is kept, as a mount id may come back for another mount
// and one gvfs mount holds every share the desktop opened: a lesson
// only moves to the lesser means (a wrong "refused" costs round trips, never
// a replaced file or a time or mode not set). Modes are asked per folder copy.
struct TargetLessons {
    std::atomic<int> noReplaceMethod{0};  // as PosixFolderCopy::m_noReplaceMethod
    std::atomic<int> resetsTimes{-1};     // -1 not asked yet; only 1 is kept
    std::atomic<int> mayClone{-1};        // -1 not asked yet; 0 only costs the clone
};

class PosixFolderCopy final : public FolderCopy {
public:
    // Takes ownership of two open folder descriptors; closes them when destroyed.
    // altersNames: what a probe of the target found (1 it stores odd names
    // under others, 0 it does not), -1 where it was not probed. lessons: what
    // earlier folder copies learnt about the target's file system (none: all is asked).
    // targetLocal: 1 the target lies on a local disk, 0 not, -1 not known yet.
    PosixFolderCopy(int sourceFolderFd, int targetFolderFd, SystemCalls &calls, int altersNames = -1,
                    TargetLessons *lessons = nullptr, int targetLocal = -1)
        : m_sourceFd(sourceFolderFd), m_targetFd(targetFolderFd), m_calls(calls), m_lessons(lessons),
          m_altersNames(altersNames), m_targetLocal(targetLocal)
    {
        if (m_lessons) {
            m_resetsTimes = m_lessons->resetsTimes.load(std::memory_order_relaxed);
            m_noReplaceMethod = m_lessons->noReplaceMethod.load(std::memory_order_relaxed);
        }
    }
    ~PosixFolderCopy() override;
    PosixFolderCopy(const PosixFolderCopy &) = delete;
    PosixFolderCopy &operator=(const PosixFolderCopy &) = delete;

    Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override;
    Result<CopyInfo> copyLinkAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override;
    Result<FolderMade> makeFolder(const QString &name) override;
    Result<FolderInfo> copyFolderAttributes(bool withTime) override;
    Result<FolderInfo> copyFolderBitsForFilling() override;
    Result<FolderInfo> giveFolderAttributes(const FolderAttributes &attributes) override;
    Result<QStringList> listTarget() override;
    Result<FolderMade> makeStagingFolder(const QString &name, QString *staging) override;
    Result<void> placeStagingFolder(const QString &staging, const QString &name) override;
    Result<CopyInfo> finishStagedFile(const QString &name) override;

private:
    enum class Step { Done, Failed, Changed, Again };
    enum class CopyMethod { Kernel, SendFile, ReadWrite };

    // The source folder's bits (or those given) and added ones on the target
    // folder, its time too with withTime; all write bits taken with seal.
    Result<FolderInfo> copyFolderBits(const FolderAttributes &attributes, mode_t added);

    // What the target does (asked once per object).
    bool resetsTimes();
    bool refusesName(const QByteArray &name);
    static QString oddNameText();

    // The bytes (PosixFileContents.cpp). sum: the bytes go through a buffer
    // and are added to it as they are written (holes as zeros).
    bool copySpan(int in, int out, qint64 offset, qint64 length, CopyMethod *method, qint64 *done, int *err,
                  Checksum *sum);
    bool copyContents(int in, int out, const struct stat &st, qint64 *done, int *err, Checksum *sum);
    // The checksum of the first size bytes of the written file out, read back.
    bool readBack(int out, qint64 size, int *err);
    static void startWriteBack(int out);
    // Whether the target lies on a local disk (asked once).
    bool targetIsLocal();
    // The checksum of the file being copied: made once per folder copy.
    Checksum &checksum();
    // What the inventory keeps of a copy, once it bears its name (to its stat there, where it is local).
    // look: its change time is read where the target is local (a staged
    // file's changes again when its time is set).
    void noteSaved(const QByteArray &name, const struct stat &before, qint64 size, CopyInfo *info, bool look = true);

    // The names on the target (PosixTargetNames.cpp).
    QString collisionText(const QByteArray &name);
    Result<void> place(const QByteArray &temp, const QByteArray &name, const CopyOptions &options);
    Result<FolderMade> makeFolderNamed(const QByteArray &sourceName, const QByteArray &targetName);
    int renameFolderOnce(const QByteArray &from, const QByteArray &to);
    bool surelyFree(const QByteArray &name);
    void learnNoReplaceMethod(int method);

    // One file (PosixFolderCopy.cpp).
    Result<void> entryOf(const QString &sourceName, const QString &targetName, QByteArray *from, QByteArray *to,
                         struct stat *st);
    int openSource(const QByteArray &from, bool viaLink, const struct stat &before);
    int createTemporary(const QByteArray &target, mode_t mode, const CopyOptions &options, QByteArray *temp);
    int createUnnamed(mode_t mode, const CopyOptions &options);
    bool timeKeptByName(const QByteArray &name, const struct timespec times[2], bool lookFirst);
    // The bits of a new copy of source, for the owner and group it is
    // expected to get (modeForCopy); learnOwners keeps what a copy got.
    mode_t expectedMode(const struct stat &source);
    void learnOwners(const struct stat &copy);
    int checkMode(int fd, const char *name, const struct stat &written, mode_t mode, CopyInfo *info);
    int finishByName(const QByteArray &name, const struct timespec times[2], const struct stat &before, CopyInfo *info);
    Step copyOnce(const QByteArray &from, const QByteArray &to, bool viaLink, const struct stat &before,
                  const CopyOptions &options, CopyInfo *info, QString *error, struct stat *now);
    Step finishTemporary(int out, const QByteArray &temp, const QByteArray &to, const struct stat &before,
                         const CopyOptions &options, CopyInfo *info, QString *error, qint64 done);
    Step nameUnnamed(int out, const QByteArray &to, QString *error);
    // A file written staged, closed: what finishStagedFile sets and checks.
    void keepStaged(const QByteArray &name, const struct stat &before);

    // A clone from the reference copy (PosixClone.cpp): true when the file
    // was cloned; false leaves nothing behind, and the file is to be copied.
    bool cloneOnce(const QByteArray &from, const QByteArray &to, const struct stat &before, const CopyOptions &options,
                   CopyInfo *info);
    bool sourceIsLocal();
    bool targetMayClone();
    int referenceFolder(const QString &path);

    int m_sourceFd;
    int m_targetFd;
    SystemCalls &m_calls;
    TargetLessons *m_lessons;  // shared with the other folder copies onto the device; may be null
    // Learnt about the target as the object copies; per object, so no lock is needed.
    int m_resetsTimes = -1;       // -1 not asked yet
    int m_noReplaceMethod = 0;    // 0 renameat2, 1 link and unlink, 2 look first
    int m_unnamed = -1;           // new files made unnamed and linked: -1 not asked yet
    bool m_atimeRefused = false;  // the source refused O_NOATIME
    bool m_keepsNoModes = false;
    bool m_ownersKnown = false;  // the owner and group a new file in the target gets
    uid_t m_newOwner = 0;
    gid_t m_newGroup = 0;
    bool m_timesHold = false;                      // a time set on a final name was kept
    QList<mode_t> m_modesHeld;                     // permission bits the target showed as they were given
    int m_altersNames = -1;                        // -1 not probed, not asked yet
    int m_targetLocal = -1;                        // -1 not asked yet
    CopyMethod m_copyMethod = CopyMethod::Kernel;  // the best the two folders took so far
    // The names no file may take without a look (case-folded), from the first
    // listings of both folders; made when first needed.
    struct FreeNames {
        bool known = false;  // both folders were listed
        QSet<QString> taken;
    };
    std::unique_ptr<FreeNames> m_freeNames;
    int m_sourceLocal = -1;   // -1 not asked yet
    int m_mayClone = -1;      // -1 not asked yet
    bool m_noClones = false;  // the target refused one
    QString m_referencePath;  // the reference folder open as m_referenceFd
    int m_referenceFd = -1;
    // The files written staged whose time is still to be set, by name.
    struct StagedFile {
        struct timespec times[2];
        mode_t mode;  // of the source, with its owner and group: the bits the copy is to get
        uid_t owner;
        gid_t group;
    };
    QHash<QByteArray, StagedFile> m_staged;
    // The file being copied (one thread uses the object at a time): its
    // source's bits before they were sealed, and what its copy asks for.
    struct CurrentFile {
        mode_t restoreBits = 0;
        bool seal = false;
        bool checksum = false;
        bool summed = false;  // the checksum holds its bytes
    } m_file;
    std::unique_ptr<Checksum> m_checksum;
};
