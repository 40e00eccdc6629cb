/*
 * Holds test overrides for the roaming and local app-data folders: setAppDataFoldersForTests
 * replaces both at once under one mutex, and appDataFolderForTests returns the one asked for, or
 * nullopt while that one is empty.
 */
#include "platform/os/folders.h"

#include <mutex>

namespace os {

namespace {

std::mutex testFoldersMutex;
std::filesystem::path testRoaming, testLocal; // under testFoldersMutex; empty: the system's

} // namespace

void setAppDataFoldersForTests(const std::filesystem::path& roaming, const std::filesystem::path& local) {
    std::lock_guard lock(testFoldersMutex);
    testRoaming = roaming;
    testLocal = local;
}

namespace detail {

std::optional<std::filesystem::path> appDataFolderForTests(bool roaming) {
    std::lock_guard lock(testFoldersMutex);
    const std::filesystem::path& folder = roaming ? testRoaming : testLocal;
    if (folder.empty()) return std::nullopt;
    return folder;
}

} // namespace detail

} // namespace os
