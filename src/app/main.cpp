// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"
#include "app/WindowProgram.h"

// The program users start. The options run here, with QtCore alone; the
// window is the program beside it (see WindowProgram.h).
int main(int argc, char *argv[])
{
    if (const std::optional<int> code = runCommandLineExplained(argc, argv))
        return *code;
    return startWindowProgram(argv);
}
