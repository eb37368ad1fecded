// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system calls of PosixFileSystem that a test replaces to show what a
// local disk does not: a share that refuses permission bits or resets times,
// a FAT-like target, a folder that ignores case. Each returns what the call
// returns (-1 and errno on failure); names are relative to folderFd.
#include <QtGlobal>

#include <ctime>

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    // The real calls; lives as long as the program.
    static SystemCalls &standard();

    virtual qint64 copyFileRange(int in, qint64 inOffset, int out, qint64 outOffset,
                                 qint64 length);                           // copy_file_range
    virtual int setMode(int fd, unsigned mode);                            // fchmod
    virtual int setModeAt(int folderFd, const char *name, unsigned mode);  // fchmodat
    virtual int setTimes(int fd, const struct timespec times[2]);          // futimens
    virtual int setTimesAt(int folderFd, const char *name, const struct timespec times[2],
                           int flags);                                                     // utimensat
    virtual int renameAt(int folderFd, const char *from, const char *to, bool noReplace);  // renameat2 / renameat
    virtual int linkAt(int folderFd, const char *from, const char *to);                    // linkat
    virtual int symlinkAt(const char *text, int folderFd, const char *name);               // symlinkat
    virtual int makeFolderAt(int folderFd, const char *name, unsigned mode);               // mkdirat
    virtual int syncFileSystem(int fd);                                                    // syncfs
    virtual int syncFile(int fd);                                                          // fsync
    virtual int cloneFile(int outFd, int inFd);  // ioctl FICLONE: out shares in's data
    // A new file in the folder that has no name yet (O_TMPFILE), opened for
    // writing: it gets one through linkUnnamed once it is whole, and is gone
    // with its descriptor otherwise.
    virtual int openUnnamed(int folderFd, unsigned mode);
    // Gives the unnamed file fd its name in the folder; never replaces an
    // entry there (EEXIST).
    virtual int linkUnnamed(int fd, int folderFd, const char *name);
    // True where new files in the folder are best made unnamed and then
    // linked: a local file system that makes them (ext4, XFS, btrfs, tmpfs, ...).
    virtual bool placesUnnamed(int folderFd);

    // True where the folder lies on a network share: SMB/CIFS, or a FUSE
    // client of one (smbnetfs, gvfs).
    virtual bool isShare(int folderFd);
    // The type of the mount the folder lies on, as /proc/self/mountinfo names
    // it ("fuse.glusterfs", "nfs4"); empty where it cannot be told.
    virtual QByteArray mountType(int folderFd);

    // True where a rename in the folder may reset the modification time
    // (SMB/CIFS, FUSE): the time is then checked, and set again, on the final name.
    virtual bool renameMayResetTimes(int folderFd);
    // True where the folder lies on a share reached through a client that
    // silently changes names a Windows server cannot store (smbnetfs cuts
    // "a?b" to "a"): such names are refused instead of being saved under another name.
    virtual bool altersOddNames(int folderFd);
    // False where the folder's file system cannot share blocks between files
    // at all (a FUSE client: smbnetfs, gvfs, sshfs): a clone is not tried there.
    virtual bool mayClone(int folderFd);
};
