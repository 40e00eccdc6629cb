/*
 * Holds one function-local WindowHooks; the reset assigns a default-built, empty set.
 */
#include "app/window_hooks.h"

WindowHooks& gf_windowHooks() {
    static WindowHooks hooks;
    return hooks;
}

void gf_resetWindowHooks() {
    gf_windowHooks() = WindowHooks{};
}
