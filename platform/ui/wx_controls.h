#pragma once
// Creation of the main window's child controls over wxWidgets. The program describes each control
// (kind, key, place, size, caption, first state) in the window's 96-DPI layout; this layer creates it on
// the frame's surface with compact sizes, so that the controls fit the window's 28-unit rows, at the
// window's scale, and registers it under its key.

#include "platform/ui/control_description.h"

#include <vector>

class WxMainFrame;

// Creates the controls in the given order (the tab order) and registers each under its key; the frame
// keeps the descriptions and places them again when its scale changes.
void gf_createWxControls(WxMainFrame& frame, const std::vector<UiControlDescription>& controls);
