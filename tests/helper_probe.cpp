// Probes the folder given as its argument and prints what a test compares:
// whether the probe could work there, and the name limit. Run as another
// user by the tests.
#include "foundation/PosixFileSystem.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    PosixFileSystem fs;
    const TargetFacts facts = fs.probeTarget(QString::fromLocal8Bit(argv[1]));
    std::printf("probed %d nameMax %lld\n", facts.probed ? 1 : 0, static_cast<long long>(facts.nameMax));
    return 0;
}
