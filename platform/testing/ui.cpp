/*
 * Records every call made on the UI as one entry, in order and under one mutex, so tests can read
 * back from any thread what was asked. The queries look at one control's entries from the newest
 * back and give the value of the latest call of the matching kind, or nothing when there was none.
 * posted and count scan the whole list instead, and clear empties the record between steps of a
 * test.
 */
#include "platform/testing/ui.h"

#include <utility>

void RecordingUi::add(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void RecordingUi::invalidate(const UiRect& rect) {
    // Each recorder sets only the fields its kind uses; the designated initializers leave every
    // other field of Call at its default.
    add({.kind = Kind::invalidate, .rect = rect});
}
void RecordingUi::enableControl(ControlKey key, bool enabled) {
    add({.kind = Kind::enable, .key = key, .flag = enabled});
}
void RecordingUi::setControlText(ControlKey key, std::string text) {
    add({.kind = Kind::text, .key = key, .text = std::move(text)});
}
void RecordingUi::setCheck(ControlKey key, bool checked) {
    add({.kind = Kind::check, .key = key, .flag = checked});
}
void RecordingUi::fillChoice(ControlKey key, std::vector<std::string> entries, int selected) {
    // The selected index is stored with the entries, so selection sees it just as it sees later
    // selectChoice calls.
    add({.kind = Kind::fill, .key = key, .index = selected, .entries = std::move(entries)});
}
void RecordingUi::selectChoice(ControlKey key, int index) {
    add({.kind = Kind::select, .key = key, .index = index});
}
void RecordingUi::post(UiMessage message) {
    add({.kind = Kind::post, .message = message});
}
void RecordingUi::setAlwaysOnTop(bool onTop) {
    add({.kind = Kind::onTop, .flag = onTop});
}
void RecordingUi::messageBox(std::string text, std::string caption) {
    add({.kind = Kind::messageBox, .text = std::move(text), .caption = std::move(caption)});
}

std::vector<RecordingUi::Call> RecordingUi::calls() const {
    std::lock_guard lock(mutex_);
    // A copy is returned so the caller can read it after the lock is released.
    return calls_;
}

void RecordingUi::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

namespace {

template <class Pick>
auto lastOf(const std::vector<RecordingUi::Call>& calls, ControlKey key, Pick pick)
    -> decltype(pick(calls.front())) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->key != key) continue;
        // An entry of the right control but another kind gets nullopt from pick, and the search
        // goes on further back.
        if (auto v = pick(*it)) return v;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> RecordingUi::enabled(ControlKey key) const {
    std::lock_guard lock(mutex_);
    return lastOf(calls_, key, [](const Call& c) -> std::optional<bool> {
        return c.kind == Kind::enable ? std::optional<bool>(c.flag) : std::nullopt;
    });
}

std::optional<bool> RecordingUi::checked(ControlKey key) const {
    std::lock_guard lock(mutex_);
    return lastOf(calls_, key, [](const Call& c) -> std::optional<bool> {
        return c.kind == Kind::check ? std::optional<bool>(c.flag) : std::nullopt;
    });
}

std::optional<std::string> RecordingUi::text(ControlKey key) const {
    std::lock_guard lock(mutex_);
    return lastOf(calls_, key, [](const Call& c) -> std::optional<std::string> {
        return c.kind == Kind::text ? std::optional<std::string>(c.text) : std::nullopt;
    });
}

std::optional<std::vector<std::string>> RecordingUi::entries(ControlKey key) const {
    std::lock_guard lock(mutex_);
    return lastOf(calls_, key, [](const Call& c) -> std::optional<std::vector<std::string>> {
        return c.kind == Kind::fill ? std::optional<std::vector<std::string>>(c.entries) : std::nullopt;
    });
}

std::optional<int> RecordingUi::selection(ControlKey key) const {
    std::lock_guard lock(mutex_);
    return lastOf(calls_, key, [](const Call& c) -> std::optional<int> {
        // Fill and select both set the selection, and the later call wins: fillChoice(k,
        // {"a","b","c"}, 2) followed by selectChoice(k, 0) gives 0.
        return c.kind == Kind::fill || c.kind == Kind::select ? std::optional<int>(c.index) : std::nullopt;
    });
}

std::vector<UiMessage> RecordingUi::posted() const {
    std::lock_guard lock(mutex_);
    std::vector<UiMessage> out;
    for (const auto& c : calls_)
        if (c.kind == Kind::post) out.push_back(c.message);
    return out;
}

std::size_t RecordingUi::count(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& c : calls_)
        if (c.kind == kind) ++n;
    return n;
}
