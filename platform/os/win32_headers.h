#pragma once
// windows.h as the platform layer's Win32 sources include it: without the min/max macros and the
// rarely used parts.

#ifndef _WIN32
#error "win32_headers.h is for the Windows platform layer"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
