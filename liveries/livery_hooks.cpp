/*
 * Returns the single process-wide hooks object, built on first call.
 */
#include "liveries/livery_hooks.h"

LiveryHooks& gf_liveryHooks() {
    static LiveryHooks hooks;
    return hooks;
}
