#pragma once
// Symbolic links for tests, to a file or to a folder, on every platform the tests run on.
//
// MinGW's C++ library (GCC 12) does not implement std::filesystem's links. Under Wine (8.0) no Windows
// call makes one either: CreateSymbolicLinkW reports success and makes nothing, and a junction
// (FSCTL_SET_REPARSE_POINT) fails with ERROR_NOT_SUPPORTED. Wine does show the host's own links, as
// Windows shows a link: a folder link as a folder with the reparse-point mark, a file link as the file,
// and a dangling link not at all. So under Wine the link is made by the host's `ln`, which a Windows
// program there can start; on Windows itself by CreateSymbolicLinkW (symbolic links need the right to make
// them: developer mode or an administrator).

#include "platform/os/files.h"
#include "platform/testing/child_process.h"
#include "platform/testing/files.h"
#include "tests/support/child_start.h"
#include "tests/support/eventually.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

namespace links_detail {

#ifdef _WIN32
// Under Wine the host's root is drive Z: (Wine's default).
inline const std::filesystem::path hostShell = "Z:\\bin\\sh";

inline bool underWine() {
    std::error_code ec;
    return std::filesystem::exists(hostShell, ec);
}

// Runs the shell command `script` with the arguments on the host, in `folder`. A host program started
// from Wine is not waited for through its process (the handle Wine gives ends before the program), so
// the script writes its exit status into a mark file last, which this waits for.
inline void hostRun(const std::filesystem::path& folder, const std::string& script,
                    const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    static int runs = 0;
    const std::string mark = ".host-run-" + std::to_string(++runs);
    std::vector<std::string> argv{hostShell.string(), "-c",
                                  script + "; echo $? > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", mark};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    os::ChildProcess shell;
    os::ChildProcess::Options options;
    options.workingFolder = folder;
    const std::error_code started = startChild(shell, argv, options);
    if (started) throw std::runtime_error("the host's shell could not be started: " + started.message());
    shell.wait();
    if (!eventually([&] { return fs::exists(folder / mark); }, std::chrono::seconds(30)))
        throw std::runtime_error("the host's shell did not end: " + script);
    std::string status;
    std::ifstream(folder / mark) >> status;
    fs::remove(folder / mark);
    if (status != "0") throw std::runtime_error("the host's shell failed (" + status + "): " + script);
}

// The links made under Wine, for removeLinksUnder.
inline std::mutex linksMutex;
inline std::vector<std::filesystem::path> hostLinks;

// `ln -s target link` by the host, with a relative target with '/' (it reads the same there), made in
// the link's own folder.
inline void hostLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::filesystem::path folder = link.parent_path();
    const std::filesystem::path relative = target.is_absolute() ? target.lexically_relative(folder) : target;
    hostRun(folder, "ln -s -- \"$1\" \"$2\"", {relative.generic_string(), link.filename().string()});
    std::lock_guard lock(linksMutex);
    hostLinks.push_back(link);
}

inline void windowsLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
    if (const std::error_code error = os::makeSymbolicLink(target, link, folder))
        throw std::system_error(error, "cannot make the link " + link.string());
}
#endif

inline void makeLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
#ifdef _WIN32
    if (underWine())
        hostLink(target, link);
    else
        windowsLink(target, link, folder);
#else
    if (folder)
        std::filesystem::create_directory_symlink(target, link);
    else
        std::filesystem::create_symlink(target, link);
#endif
}

} // namespace links_detail

// A symbolic link at `link` to the file `target` (absolute, or relative to the link's folder); it may
// lead nowhere. Throws when it cannot be made.
inline void makeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    links_detail::makeLink(target, link, false);
}

// A symbolic link at `link` to the folder `target` (absolute, or relative to the link's folder); it may
// lead nowhere. Throws when it cannot be made.
inline void makeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    links_detail::makeLink(target, link, true);
}

// A symbolic link at `link` to `target` (absolute, or relative to the link's folder); `folder` for a
// folder that does not exist (yet): an existing target says itself what it is.
inline void makeLink(const std::filesystem::path& target, const std::filesystem::path& link,
                     bool folder = false) {
    std::error_code ec;
    const std::filesystem::path resolved = target.is_absolute() ? target : link.parent_path() / target;
    links_detail::makeLink(target, link, folder || std::filesystem::is_directory(resolved, ec));
}

// Removes the links made under `folder` (the links alone), before the folder is removed: under Wine
// std::filesystem sees a link to a folder as the folder and would walk into it. Nothing elsewhere.
inline void removeLinksUnder(const std::filesystem::path& folder) {
#ifdef _WIN32
    if (!links_detail::underWine()) return;
    std::vector<std::string> inside;
    {
        std::lock_guard lock(links_detail::linksMutex);
        auto& links = links_detail::hostLinks;
        for (auto it = links.begin(); it != links.end();) {
            const std::filesystem::path relative = it->lexically_relative(folder);
            if (relative.empty() || *relative.begin() == "..") {
                ++it;
                continue;
            }
            inside.push_back(relative.generic_string());
            it = links.erase(it);
        }
    }
    std::error_code ec;
    if (!inside.empty() && std::filesystem::exists(folder, ec))
        links_detail::hostRun(folder, "rm -f -- \"$@\"", inside);
#else
    (void)folder;
#endif
}

} // namespace testing_support
