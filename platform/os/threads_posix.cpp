#include "platform/os/threads.h"

#include <string>
#include <utility>

#include <pthread.h>

namespace os {

namespace {

// The name as the system keeps it: at most 15 bytes.
std::string lf_systemName(std::string_view name) {
    return std::string(name.substr(0, 15));
}

} // namespace

void setCurrentThreadName(std::string_view name) {
    pthread_setname_np(pthread_self(), lf_systemName(name).c_str());
}

struct NamedThread::State {
    pthread_t thread{};
    char name[16] = {};
    std::function<void()> body;

    // The name is given before the body runs (a system call on a buffer of its own, nothing allocated).
    static void* main(void* self) {
        auto* state = static_cast<State*>(self);
        pthread_setname_np(pthread_self(), state->name);
        state->body();
        return nullptr;
    }
};

NamedThread::NamedThread() = default;

NamedThread::~NamedThread() {
    join();
}

bool NamedThread::start(std::string_view name, std::size_t stackBytes, std::function<void()> body) {
    if (state_) return false;
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    name.copy(state->name, sizeof state->name - 1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool started = stackBytes == 0 || pthread_attr_setstacksize(&attr, stackBytes) == 0;
    started = started && pthread_create(&state->thread, &attr, &State::main, state.get()) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    state_ = std::move(state);
    return true;
}

bool NamedThread::running() const {
    return state_ != nullptr;
}

void NamedThread::join() {
    if (!state_) return;
    pthread_join(state_->thread, nullptr);
    state_.reset();
}

} // namespace os
