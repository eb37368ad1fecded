// SPDX-License-Identifier: GPL-3.0-or-later
// Makes many small files fast, for the copy benchmarks: DIR/dir_A/sub_B/file_C
// with sizes spread evenly from MIN to MAX bytes (a fixed sequence, so every
// run gets the same tree).
// Usage: make_files DIR FILES PER_FOLDER MIN_BYTES MAX_BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Numbers the folders from 0, puts 100 of them below each top folder and fills them in order,
// ending with 1 at the first failure. Existing folders are accepted and existing files
// overwritten, but surplus files of an earlier, larger run stay.
int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DIR FILES PER_FOLDER MIN_BYTES MAX_BYTES\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const long files = std::atol(argv[2]);
    const long perFolder = std::max(1L, std::atol(argv[3]));
    const long minBytes = std::atol(argv[4]);
    const long maxBytes = std::max(minBytes, std::atol(argv[5]));
    // Holds the largest file, as each file is a prefix of this buffer.
    std::vector<char> content(size_t(maxBytes) + 1);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    // Must not be zero, since the shifts and xors below would then yield zero forever.
    unsigned long long seed = 88172645463325252ULL;
    const auto made = [](const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; };
    if (!made(dir)) {
        std::perror(dir.c_str());
        return 1;
    }
    // Rounds up: 250 files at 100 a folder need 3 folders, the last with 50.
    const long folders = (files + perFolder - 1) / perFolder;
    const long fanOut = 100;  // subfolders per top folder
    for (long f = 0; f < folders; ++f) {
        const std::string top = dir + "/dir_" + std::to_string(f / fanOut);
        const std::string folder = top + "/sub_" + std::to_string(f % fanOut);
        if ((f % fanOut == 0 && !made(top)) || !made(folder)) {
            std::perror(folder.c_str());
            return 1;
        }
        for (long i = 0; i < perFolder && f * perFolder + i < files; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            // The + 1 makes the maximum reachable: 200 to 300 bytes gives a remainder of 0 to 100.
            const long size = minBytes + long(seed % (unsigned long long)(maxBytes - minBytes + 1));
            const std::string path = folder + "/file_" + std::to_string(i) + ".dat";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // A short write counts as a failure, and close is checked because it can report a late
            // write error.
            if (fd < 0 || (size > 0 && ::write(fd, content.data(), size_t(size)) != size) || ::close(fd) != 0) {
                std::perror(path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
