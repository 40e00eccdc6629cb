// Saves the program's durably written files of the working folder given as the only argument, in an
// endless loop, and writes one byte to standard output after each round of saves, so that a test can kill
// it in the middle of a save.

#include "core/file_io.h"
#include "platform/os/folders.h"
#include "tests/core/durable_files.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    os::setWorkingFolder(argv[1]);
    for (unsigned round = 0;; ++round) {
        for (const auto& file : testing_support::durableFiles()) {
            const auto path = os::inWorkingFolder(file.relative);
            const std::string content = testing_support::durableContent(file, round);
            const bool saved = file.synced ? gf_writeFileAtomically(path, content)
                                           : testing_support::writeUnsynced(path, content);
            if (!saved) return 3;
        }
        if (std::fputc('x', stdout) == EOF || std::fflush(stdout) != 0) return 1;
    }
}
