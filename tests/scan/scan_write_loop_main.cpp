// Writes a scan's airport files in an endless loop, two versions in turn, into airports/my_thirdparty of
// the working folder given as the only argument, and writes one byte to standard output after each
// scan, so that a test can kill it at any moment of a scan's writing.

#include "platform/os/folders.h"
#include "tests/scan/scan_write_round.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path work = argv[1];
    if (!os::enterWorkingFolder(work)) return 3;
    for (unsigned round = 0;; ++round) {
        scan_kill::scanWriteRound(work / "airports/my_thirdparty", round % 2 == 0 ? "a" : "b", 24);
        if (std::fputc('x', stdout) == EOF || std::fflush(stdout) != 0) return 1;
    }
}
