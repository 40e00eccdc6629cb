/*
 * One process-wide CoreHooks holds the callbacks. Each gf_show function calls its hook when one is
 * set, and otherwise logs the text or does nothing.
 */
#include "core/hooks.h"

#include "core/log_writer.h"

#include <fmt/format.h>

namespace {

CoreHooks hooks;

} // namespace

CoreHooks& gf_coreHooks() {
    return hooks;
}

void gf_resetCoreHooks() {
    hooks = CoreHooks{};
}

void gf_showMessage(std::string_view text, bool log) {
    if (hooks.showMessage) {
        hooks.showMessage(text, log);
        return;
    }
    // An empty text is never logged, even when log is set.
    if (log && !text.empty()) gf_logUnlessStopping(text);
}

void gf_showError(std::string_view text) {
    if (hooks.showError) {
        hooks.showError(text);
        return;
    }
    if (!text.empty()) gf_logUnlessStopping(fmt::format("Error {}", text));
}

void gf_showNotice(std::string_view text) {
    if (hooks.showNotice) hooks.showNotice(text);
}
