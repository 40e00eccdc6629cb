#pragma once
// Opening a file or folder in the desktop's file manager.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace os {

// Starts `xdg-open target` (the program and the target as separate arguments, no shell) without
// waiting for it. True when the program could be started.
bool shellOpen(const std::filesystem::path& target);

// Starts a program with an argument vector (argv[0] is the program, looked up in PATH) without a
// shell and without waiting; the child is reaped in the background. True when it started.
bool spawnDetached(const std::vector<std::string>& argv);

// Replaces "xdg-open" (tests); an empty value restores it.
void setShellOpenProgram(std::string program);

#ifdef _WIN32
// Runs `call` with COM set up on the calling thread as the shell needs it (a single-threaded apartment,
// without OLE 1 DDE), and taken down again when this call set it up. The shell may hand a request to an
// extension that needs COM, on whatever thread opens it (the window thread, the worker).
void withComForShell(const std::function<void()>& call);
#endif

} // namespace os
