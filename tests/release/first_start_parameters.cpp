// Starts the settings as a first start does, with the folder given as the only argument as the per-user
// folder, so that the release check can read the parameters.xml a new user gets.

#include "core/migration.h"
#include "core/program_paths.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gf_setUserFolder(argv[1]);
    gf_startParameters();
    return 0;
}
