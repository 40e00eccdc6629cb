#pragma once
// A Ui that records every call, for tests of what the program asks of its window. Thread-safe.

#include "platform/ui/ui.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RecordingUi : public Ui {
public:
    enum class Kind { invalidate, enable, text, check, fill, select, post, onTop, messageBox };
    struct Call {
        Kind kind;
        ControlKey key = 0;
        bool flag = false;
        int index = -1;
        std::string text;
        std::string caption;
        std::vector<std::string> entries;
        UiRect rect{};
        UiMessage message{};
    };

    void invalidate(const UiRect& rect) override;
    void enableControl(ControlKey key, bool enabled) override;
    void setControlText(ControlKey key, std::string text) override;
    void setCheck(ControlKey key, bool checked) override;
    void fillChoice(ControlKey key, std::vector<std::string> entries, int selected) override;
    void selectChoice(ControlKey key, int index) override;
    void post(UiMessage message) override;
    void setAlwaysOnTop(bool onTop) override;
    void messageBox(std::string text, std::string caption) override;

    std::vector<Call> calls() const;
    void clear();
    // The last state a control was given, when it was given one.
    std::optional<bool> enabled(ControlKey key) const;
    std::optional<bool> checked(ControlKey key) const;
    std::optional<std::string> text(ControlKey key) const;
    std::optional<std::vector<std::string>> entries(ControlKey key) const;
    // The selection of the last fill or select of a choice list.
    std::optional<int> selection(ControlKey key) const;
    std::vector<UiMessage> posted() const;
    std::size_t count(Kind kind) const;

private:
    void add(Call call);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};
