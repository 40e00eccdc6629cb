#pragma once
// Threads with a name the system shows (in a debugger, `top -H`, a crash report) and, where one is
// needed, a stack size of their own. Plain std::thread serves every thread that needs neither.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace os {

// Names the calling thread (cut to what the system keeps: 15 bytes on Linux).
void setCurrentThreadName(std::string_view name);

// One thread, joined by join() or by the destructor.
class NamedThread {
public:
    NamedThread();
    ~NamedThread();
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

    // Starts `body` on a new thread named `name`, with a stack of `stackBytes` (0: the system's
    // default). The thread has its name before `body` runs and allocates nothing for it. False when no
    // thread could be started (or one runs already), and `body` is not run.
    bool start(std::string_view name, std::size_t stackBytes, std::function<void()> body);
    bool running() const;
    // Waits until the thread has ended. Nothing when none runs.
    void join();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace os
