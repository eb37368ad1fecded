// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a copy: copy_file_range where the kernel can, else sendfile,
// else read and write; holes of a sparse file stay holes. The checksum of a
// copy is of the bytes in it: on a local disk read back from the copy once it
// is written (cheaper than taking them through a buffer, and a clone the
// kernel makes stays one), elsewhere added as they pass through a buffer, so
// that nothing is read over the network a second time.
#include "foundation/Checksum.h"
#include "foundation/PosixFolderCopy.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

bool unsupportedCopy(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP;
}

}  // namespace

// Copies [offset, offset + length) to the same place; stops early at the end of the source.
bool PosixFolderCopy::copySpan(int in, int out, qint64 offset, qint64 length, CopyMethod *method, qint64 *done,
                               int *err, Checksum *sum)
{
    constexpr qint64 kChunk = qint64(1) << 30;
    // A small file needs no large buffer.
    const qint64 bufferSize = std::min(qint64(1) << 20, std::max<qint64>(length, 4096));
    std::unique_ptr<char[]> buffer;
    qint64 pos = offset;
    qint64 remaining = length;
    // Summed as they pass: only a buffer sees them (the method learnt stays).
    CopyMethod summed = CopyMethod::ReadWrite;
    if (sum)
        method = &summed;
    while (remaining > 0) {
        const qint64 want = std::min(remaining, kChunk);
        qint64 n = -1;
        switch (*method) {
        case CopyMethod::Kernel:
            n = m_calls.copyFileRange(in, pos, out, pos, want);
            if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                *method = CopyMethod::SendFile;
                continue;
            }
            break;
        case CopyMethod::SendFile: {
            if (::lseek(out, off_t(pos), SEEK_SET) < 0) {
                *err = errno;
                return false;
            }
            off_t inPos = off_t(pos);
            n = ::sendfile(out, in, &inPos, size_t(std::min<qint64>(want, 0x7ffff000)));
            if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                *method = CopyMethod::ReadWrite;
                continue;
            }
            break;
        }
        case CopyMethod::ReadWrite:
            if (!buffer)
                buffer.reset(new char[size_t(bufferSize)]);
            n = ::pread(in, buffer.get(), size_t(std::min(want, bufferSize)), off_t(pos));
            if (sum && n > 0)
                sum->add(buffer.get(), n);
            for (qint64 written = 0; n > 0 && written < n;) {
                const ssize_t w = ::pwrite(out, buffer.get() + written, size_t(n - written), off_t(pos + written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    *err = w < 0 ? errno : EIO;
                    return false;
                }
                written += w;
            }
            break;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0)
            break;  // the source got shorter; the check afterwards sees it
        pos += n;
        *done += n;
        remaining -= n;
    }
    return true;
}

// The bytes of the source as its stat gave its size; a file with holes keeps them.
bool PosixFolderCopy::copyContents(int in, int out, const struct stat &st, qint64 *done, int *err, Checksum *sum)
{
    // What the pair of folders refused once it refuses for every file: the
    // next file starts with the method that worked (on a share, a failing
    // copy_file_range is a round trip).
    CopyMethod &method = m_copyMethod;
    const qint64 size = qint64(st.st_size);
    if (qint64(st.st_blocks) * 512 >= size)
        return copySpan(in, out, 0, size, &method, done, err, sum);
    qint64 pos = 0;
    while (pos < size) {
        const off_t data = ::lseek(in, off_t(pos), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // only a hole is left
            // No hole support after all: copy the rest whole.
            if (!copySpan(in, out, pos, size - pos, &method, done, err, sum))
                return false;
            pos = size;
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || qint64(hole) > size)
            hole = off_t(size);
        if (sum)
            sum->addZeros(qint64(data) - pos);
        if (!copySpan(in, out, qint64(data), qint64(hole) - qint64(data), &method, done, err, sum))
            return false;
        *done += qint64(data) - pos;  // the hole before counts as copied
        pos = qint64(hole);
    }
    if (sum)
        sum->addZeros(size - pos);
    *done += size - pos;
    if (::ftruncate(out, off_t(size)) != 0) {
        *err = errno;
        return false;
    }
    return true;
}

bool PosixFolderCopy::readBack(int out, qint64 size, int *err)
{
    Checksum &sum = checksum();
    sum.reset();
    constexpr qint64 kBufferSize = qint64(1) << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(std::min(kBufferSize, std::max<qint64>(size, 1))));
    qint64 pos = 0;
    while (pos < size) {
        const ssize_t n = ::pread(out, buffer.get(), size_t(std::min(kBufferSize, size - pos)), off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        sum.add(buffer.get(), n);
        pos += n;
    }
    m_file.summed = true;
    return true;
}

Checksum &PosixFolderCopy::checksum()
{
    if (!m_checksum)
        m_checksum = std::make_unique<Checksum>();
    return *m_checksum;
}

// Starts the written pages on their way to the disk without waiting for
// them, so the closing syncfs finds little left; only a hint, as that sync
// still decides. Where the file system has nothing to start, it returns at once.
void PosixFolderCopy::startWriteBack(int out)
{
    (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
}
