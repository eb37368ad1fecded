// SPDX-License-Identifier: GPL-3.0-or-later
// Probes the folder given as its last argument and prints what a test
// compares: whether the probe could work there, and the name limit. Run as
// another user by the tests. With --stop-midway it stops itself (SIGSTOP)
// in the middle of the probe, its probe folder made, for the test to look at
// and kill it, as a run killed while it probes.
#include "foundation/PosixFileSystem.h"
#include "foundation/SystemCalls.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

class StoppingCalls : public SystemCalls {
public:
    int makeFolderAt(int folderFd, const char *name, unsigned mode) override
    {
        // The case probe's folder comes right after the probe folder's file.
        if (std::strcmp(name, "aB") == 0)
            std::raise(SIGSTOP);
        return SystemCalls::makeFolderAt(folderFd, name, mode);
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    const bool stopMidway = argc == 3 && std::strcmp(argv[1], "--stop-midway") == 0;
    if (argc != 2 && !stopMidway)
        return 2;
    StoppingCalls stopping;
    PosixFileSystem fs(stopMidway ? static_cast<SystemCalls &>(stopping) : SystemCalls::standard());
    const TargetFacts facts = fs.probeTarget(QString::fromLocal8Bit(argv[argc - 1]));
    std::printf("probed %d nameMax %lld\n", facts.probed ? 1 : 0, static_cast<long long>(facts.nameMax));
    return 0;
}
