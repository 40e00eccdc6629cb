#include "platform/os/threads.h"

#include "platform/os/win32_headers.h"

#include <process.h>

#include <utility>

namespace os {

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription came with Windows 10 1607: looked up once, skipped where it is missing.
SetThreadDescriptionFn setThreadDescription() {
    static const auto fn = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    return fn;
}

// The name in UTF-16 into a buffer of the caller's: nothing allocated. Cut at 63 characters.
void nameThread(HANDLE thread, std::string_view name) {
    const auto fn = setThreadDescription();
    if (fn == nullptr) return;
    wchar_t wide[64];
    const int n =
        name.empty()
            ? 0
            : ::MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                    static_cast<int>(std::min<std::size_t>(name.size(), 63)), wide, 63);
    wide[n > 0 ? n : 0] = L'\0';
    fn(thread, wide);
}

} // namespace

void setCurrentThreadName(std::string_view name) {
    nameThread(::GetCurrentThread(), name);
}

struct NamedThread::State {
    HANDLE thread = nullptr;
    char name[64] = {};
    std::function<void()> body;

    static unsigned __stdcall main(void* self) {
        auto* state = static_cast<State*>(self);
        nameThread(::GetCurrentThread(), state->name);
        state->body();
        return 0;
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
    // _beginthreadex sets up the C runtime for the thread; the size is the stack's reserve.
    const auto handle =
        ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &State::main, state.get(),
                         stackBytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (handle == 0) return false;
    state->thread = reinterpret_cast<HANDLE>(handle);
    state_ = std::move(state);
    return true;
}

bool NamedThread::running() const {
    return state_ != nullptr;
}

void NamedThread::join() {
    if (!state_) return;
    ::WaitForSingleObject(state_->thread, INFINITE);
    ::CloseHandle(state_->thread);
    state_.reset();
}

} // namespace os
