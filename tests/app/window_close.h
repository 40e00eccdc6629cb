#pragma once
// Closes a process's main window the way its close box does, for a test that runs the program under a
// display: the window manager's delete request to each of the process's top-level windows that takes it.

#include <sys/types.h>

// How many windows of `pid` got the request (0: none found, or no display).
int gf_closeWindowsOf(pid_t pid);
