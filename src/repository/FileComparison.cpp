// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/FileComparison.h"

#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"

#include <cstring>
#include <memory>

namespace {

constexpr qint64 kBlockSize = 256 * 1024;

// Reads until the buffer is full or the file ends; -1 on a read error.
qint64 readBlock(FileReader &reader, char *buffer, qint64 size)
{
    // One read may deliver less than was asked for. Filling the block keeps both files at the same
    // offset; without the loop, equal files that arrive in different portions would give different
    // counts and pass for different.
    qint64 done = 0;
    while (done < size) {
        const Result<qint64> n = reader.read(buffer + done, size - done);
        if (!n)
            return -1;
        if (*n == 0)
            break;
        done += *n;
    }
    return done;
}

QString missingText(bool repositoryExists)
{
    // A missing project file with an existing copy says nothing.
    if (repositoryExists)
        return QString();
    return RepositoryTexts::notInRepository();
}

}  // namespace

CompareResult compareFiles(FileSystem &fs, const QString &firstPath, const QString &secondPath)
{
    const Result<qint64> size1 = fs.fileSize(firstPath);
    const Result<qint64> size2 = fs.fileSize(secondPath);
    if (!size1 || !size2)
        return CompareResult::Error;
    if (*size1 != *size2)
        return CompareResult::Different;

    // Both readers close their files when they go out of scope, whichever way we leave.
    const Result<std::unique_ptr<FileReader>> reader1 = fs.openForReading(firstPath);
    if (!reader1)
        return CompareResult::Error;
    const Result<std::unique_ptr<FileReader>> reader2 = fs.openForReading(secondPath);
    if (!reader2)
        return CompareResult::Error;

    // The buffers start uninitialised, which is enough because memcmp looks only at the n1 bytes
    // that readBlock has just filled in both.
    const auto buffer1 = std::make_unique_for_overwrite<char[]>(kBlockSize);
    const auto buffer2 = std::make_unique_for_overwrite<char[]>(kBlockSize);
    for (;;) {
        const qint64 n1 = readBlock(**reader1, buffer1.get(), kBlockSize);
        if (n1 < 0)
            return CompareResult::Error;
        const qint64 n2 = readBlock(**reader2, buffer2.get(), kBlockSize);
        if (n2 < 0)
            return CompareResult::Error;
        // A file that grew or shrank while being read is not the same file.
        if (n1 != n2)
            return CompareResult::Different;
        // Only an empty block on both sides means equal. Two equal files of 300 KiB give blocks of
        // 256 and 44 KiB and then one of 0; two empty files end in the first round.
        if (n1 == 0)
            return CompareResult::Equal;
        if (std::memcmp(buffer1.get(), buffer2.get(), size_t(n1)) != 0)
            return CompareResult::Different;
    }
}

QString compareErrorText(const QString &firstPath, const QString &secondPath)
{
    return RepositoryTexts::compareError().arg(firstPath, secondPath);
}

QString describeSizeDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile)
{
    const Result<qint64> r = fs.fileSize(repositoryFile);
    const Result<qint64> p = fs.fileSize(projectFile);
    if (!r || !p)
        return RepositoryTexts::sizesUnknown();
    // The larger minus the smaller, so the sentence gets a positive amount. Each number picks its
    // own unit: 3000 against 2000 bytes reads as 3 KB, larger by 1000 bytes.
    const qint64 d = *p > *r ? *p - *r : *r - *p;
    if (*p > *r)
        return RepositoryTexts::projectFileLarger().arg(formatSize(*p), formatSize(d));
    if (*p < *r)
        return RepositoryTexts::projectFileSmaller().arg(formatSize(*p), formatSize(d));
    return RepositoryTexts::sameSize().arg(formatSize(*p));
}

QString describeDateDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile)
{
    const Result<qint64> tp = fs.modifiedTime(projectFile);
    const Result<qint64> tr = fs.modifiedTime(repositoryFile);
    if (!tp || !tr)
        return RepositoryTexts::datesUnknown();
    const qint64 s = *tp > *tr ? *tp - *tr : *tr - *tp;
    if (*tp > *tr)
        return RepositoryTexts::projectFileNewer().arg(formatDuration(s));
    if (*tp < *tr)
        return RepositoryTexts::projectFileOlder().arg(formatDuration(s));
    // Equal times add nothing, and the whole text then ends with the size sentence.
    return QString();
}

QString describeDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile,
                           const std::function<void(const QString &)> &reportError)
{
    const bool repositoryExists = fs.fileExists(repositoryFile);
    const bool projectExists = fs.fileExists(projectFile);
    if (!repositoryExists || !projectExists)
        return missingText(repositoryExists);

    const CompareResult result = compareFiles(fs, repositoryFile, projectFile);
    if (result == CompareResult::Equal)
        return RepositoryTexts::filesEqual();

    // A file removed since the existence test is answered as if it had been
    // missing from the start; that is no comparison error.
    const bool repositoryStill = fs.fileExists(repositoryFile);
    if (!repositoryStill || !fs.fileExists(projectFile))
        return missingText(repositoryStill);
    // An empty reportError is allowed, and calling it would throw. After an error the text goes on
    // as for different files, with the sizes and times as far as they can be read.
    if (result == CompareResult::Error && reportError)
        reportError(compareErrorText(repositoryFile, projectFile));

    return RepositoryTexts::filesDiffer() + describeSizeDifference(fs, repositoryFile, projectFile)
           + describeDateDifference(fs, repositoryFile, projectFile);
}
