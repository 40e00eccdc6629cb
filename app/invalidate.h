#pragma once
// Repainting a band of the main window's status area from any thread.

#include "platform/ui/ui.h"

// Invalidates one band of the main window (any thread).
void gf_invalidate(const UiRect& band);
