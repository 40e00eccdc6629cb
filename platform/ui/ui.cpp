/*
 * Keeps the process's Ui in an atomic pointer that starts at, and falls back to, a Ui that does
 * nothing.
 */
#include "platform/ui/ui.h"

#include <atomic>

namespace {

class NullUi final : public Ui {
public:
    void invalidate(const UiRect&) override {}
    void enableControl(ControlKey, bool) override {}
    void setControlText(ControlKey, std::string) override {}
    void setCheck(ControlKey, bool) override {}
    void fillChoice(ControlKey, std::vector<std::string>, int) override {}
    void selectChoice(ControlKey, int) override {}
    void post(UiMessage) override {}
    void setAlwaysOnTop(bool) override {}
    void messageBox(std::string, std::string) override {}
};

NullUi nullUi;
std::atomic<Ui*> currentUi{&nullUi};

} // namespace

Ui& gf_ui() {
    // Acquire pairs with the release store below, so a reader that sees the new pointer also sees
    // its Ui set up.
    return *currentUi.load(std::memory_order_acquire);
}

void gf_setUi(Ui* ui) {
    currentUi.store(ui ? ui : &nullUi, std::memory_order_release);
}
