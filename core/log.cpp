/*
 * Opens the program log after shifting the earlier logs to generation names, so the last run's log
 * survives as Log0.txt, then writes a header line with the UTC start time and the version.
 */
#include "core/log.h"

#include "core/generations.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "platform/os/folders.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace {

constexpr std::string_view logFileName = "Log.txt";

} // namespace

void gf_openLogFile() {
    const auto path = os::inWorkingFolder(std::filesystem::path(logFileName));
    // The result is ignored: a failed copy does not stop the log from opening.
    gf_saveUpto3GenerationsOf(path);
    if (!gf_openLogStream(path))
        throw std::runtime_error(fmt::format("Failed to write file {}", logFileName));
    gf_log(fmt::format("{} (utc) {} version {} for {}", gf_utcTimeText(gf_utcNow()), gf_productName,
                       gf_programVersion.toString(), "MSFS 2020/2024"));
}
