// Installs the add-on from two archives in turn, in an endless loop, into the working folder given as the
// only argument ("addon-a.zip" and "addon-b.zip" in it), and writes one byte to standard output after each
// install, so that a test can kill it at any moment of an install.

#include "platform/os/folders.h"
#include "refdata/made_files.h"
#include "update/installers.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path work = argv[1];
    os::setWorkingFolder(work);
    for (unsigned round = 0;; ++round) {
        MadeFiles made(work / "airports");
        if (!made.load()) return 3;
        if (!gf_installAddonArchive(work / (round % 2 == 0 ? "addon-a.zip" : "addon-b.zip"), made)) return 3;
        if (std::fputc('x', stdout) == EOF || std::fflush(stdout) != 0) return 1;
    }
}
