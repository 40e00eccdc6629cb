/*
 * Sets, replaces and expires the main window's message and error lines for any thread. Each change
 * edits the strings and messageSecond under statusMutex, then invalidates the message band after
 * the lock is released. While an error line is set, plain messages are dropped and notices
 * overwrite the error instead. gf_installStatusLine points the core hooks here.
 */
#include "app/status_line.h"

#include "app/invalidate.h"
#include "app/window_lines.h"
#include "core/hooks.h"
#include "core/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

void gf_windowShowMessage(std::string_view text, bool log) {
    {
        std::lock_guard lock(mainWindow.statusMutex);
        if (!mainWindow.errorLine.empty()) return; // the error line has priority
        mainWindow.messageLine.assign(text);
        // messageSecond stamps the clock second the text appeared. It is at least 1, so 0 can mean
        // "untimed"; an empty text stores 0, which expiry skips.
        mainWindow.messageSecond = text.empty() ? 0 : std::max(mainWindow.clockSecond.load(), 1);
    }
    if (log && !text.empty()) gf_logUnlessStopping(text); // the log mutex never nests in the status mutex
    gf_invalidate(uiMessageBand);
}

void gf_windowShowError(std::string_view text) {
    {
        std::lock_guard lock(mainWindow.statusMutex);
        // An error drops any pending message and its timer, so gf_clearError later leaves an empty
        // message line.
        mainWindow.messageLine.clear();
        mainWindow.messageSecond = 0;
        mainWindow.errorLine.assign(text);
    }
    // Emptying the error line (the static-parking step does) is not an error of its own.
    if (!text.empty()) gf_logUnlessStopping(fmt::format("Error {}", text));
    gf_invalidate(uiMessageBand);
}

void gf_windowShowNotice(std::string_view text) {
    {
        std::lock_guard lock(mainWindow.statusMutex);
        if (!mainWindow.errorLine.empty()) {
            mainWindow.errorLine.assign(text); // the older error is in the log
        } else {
            mainWindow.messageLine.assign(text);
            mainWindow.messageSecond = text.empty() ? 0 : std::max(mainWindow.clockSecond.load(), 1);
        }
    }
    gf_invalidate(uiMessageBand);
}

void gf_installStatusLine() {
    gf_coreHooks().showMessage = gf_windowShowMessage;
    gf_coreHooks().showError = gf_windowShowError;
    gf_coreHooks().showNotice = gf_windowShowNotice;
}

void gf_clearMessage() {
    gf_windowShowMessage("", false);
}

void gf_clearError() {
    {
        std::lock_guard lock(mainWindow.statusMutex);
        if (mainWindow.errorLine.empty()) return;
        mainWindow.errorLine.clear();
    }
    gf_invalidate(uiMessageBand);
}

void gf_expireMessageLine() {
    bool expired = false;
    {
        std::lock_guard lock(mainWindow.statusMutex);
        const int since = mainWindow.messageSecond.load();
        const int elapsed = mainWindow.clockSecond.load() - since; // negative: the clock started again
        // Example: a message set at second 100 clears on the first call at 125. If the clock
        // restarts at 3, elapsed is -97 and the message clears at once.
        if (since >= 1 && (elapsed >= messageLifetimeSeconds || elapsed < 0)) {
            mainWindow.messageLine.clear();
            mainWindow.messageSecond = 0;
            expired = true;
        }
    }
    if (expired) gf_invalidate(uiMessageBand);
}
