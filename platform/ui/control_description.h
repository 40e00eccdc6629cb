#pragma once
// One child control of the main window as the program describes it: kind, key, place, size, caption and
// first state, in the window's 96-DPI layout. The window layer creates it (wx_controls) and places it
// again whenever the window's scale changes (wx_frame).

#include "platform/ui/ui.h"

#include <string>

struct UiControlDescription {
    enum class Kind { button, checkBox, edit, choice };
    Kind kind = Kind::button;
    ControlKey key = 0;
    // Top-left corner and size of the control in layout units (client pixels at 100 %).
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string caption; // buttons only (UTF-8)
    bool enabled = true;
    bool checked = false; // check boxes only
};
