#include "platform/testing/child_process.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string_view>

namespace os {

namespace {

std::error_code lastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

// Handles made inheritable for one child: while they exist, a child started on another thread would
// inherit them too (and keep a pipe open that its reader waits to see closed).
std::mutex startMutex;

std::wstring upper(std::wstring_view text) {
    std::wstring result(text);
    for (auto& c : result)
        c = static_cast<wchar_t>(std::towupper(c));
    return result;
}

std::wstring nameOf(std::wstring_view assignment) {
    // Entries such as "=C:=C:\folder" name a drive's current folder: the name includes the first '='.
    const auto equals = assignment.find(L'=', 1);
    return upper(assignment.substr(0, equals));
}

// The caller's environment with the additions, as CreateProcessW takes it: "NAME=value" entries each
// ended by a null, the block ended by one more. Names are compared without case, as Windows does.
std::wstring environmentWith(const std::vector<std::string>& additions) {
    std::vector<std::wstring> added;
    for (const auto& a : additions)
        added.push_back(win32::utf8_to_wide(a));
    std::wstring block;
    if (wchar_t* own = ::GetEnvironmentStringsW()) {
        for (const wchar_t* e = own; *e != L'\0'; e += std::wcslen(e) + 1) {
            const std::wstring_view entry(e);
            const bool replaced = std::any_of(added.begin(), added.end(),
                                              [&](const auto& a) { return nameOf(a) == nameOf(entry); });
            if (!replaced) block.append(entry).push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(own);
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        const bool later = std::any_of(added.begin() + static_cast<std::ptrdiff_t>(i) + 1, added.end(),
                                       [&](const auto& a) { return nameOf(a) == nameOf(added[i]); });
        if (!later) block.append(added[i]).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

void closeIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

} // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE output = nullptr; // the read end of the child's standard output
    bool killed = false;
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    if (!state_) return;
    if (running()) {
        kill();
        wait();
    }
    closeIfOpen(state_->output);
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

std::error_code ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty() || argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    if (running()) return std::make_error_code(std::errc::device_or_resource_busy);
    closeIfOpen(state_->output);

    std::wstring line = win32::commandLine(argv);
    std::wstring environment = environmentWith(options.environment);
    const std::wstring program = win32::utf8_to_wide(argv.front());
    const std::wstring folder =
        options.workingFolder.empty() ? std::wstring() : options.workingFolder.wstring();

    std::lock_guard lock(startMutex);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE childOutput = nullptr;
    if (options.readOutput) {
        if (!::CreatePipe(&readEnd, &childOutput, &inheritable, 0)) return lastError();
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else if (!options.outputFile.empty()) {
        childOutput =
            ::CreateFileW(options.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (childOutput == INVALID_HANDLE_VALUE) return lastError();
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (childOutput != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = childOutput;
        startup.hStdError = options.readOutput ? ::GetStdHandle(STD_ERROR_HANDLE) : childOutput;
    }
    // A child whose output goes to us needs no console; any other gets a hidden one. (Wine's hidden
    // console is a process of its own that inherits the child's handles and outlives the child: the
    // output file would stay open after the child ended.)
    const DWORD console = childOutput != nullptr ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, childOutput != nullptr,
                         CREATE_UNICODE_ENVIRONMENT | console, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    const auto error = started ? std::error_code() : lastError();
    closeIfOpen(childOutput);
    if (!started) {
        closeIfOpen(readEnd);
        return error;
    }
    ::CloseHandle(process.hThread);
    state_->process = process.hProcess;
    state_->id = process.dwProcessId;
    state_->output = readEnd;
    state_->killed = false;
    return {};
}

bool ChildProcess::running() const {
    return state_ && state_->process != nullptr;
}

unsigned long ChildProcess::id() const {
    return running() ? state_->id : 0;
}

std::error_code ChildProcess::readOutput(std::span<char> into, std::size_t& got) {
    got = 0;
    if (state_->output == nullptr) return std::make_error_code(std::errc::bad_file_descriptor);
    DWORD n = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    if (!::ReadFile(state_->output, into.data(), size, &n, nullptr)) {
        // The child closed its end (it ended): the end of its output.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return {};
        return lastError();
    }
    got = n;
    return {};
}

void ChildProcess::kill() {
    // Fails when the child has ended already; it then keeps its own exit code.
    if (running() && ::TerminateProcess(state_->process, 1)) state_->killed = true;
}

ChildExit ChildProcess::wait() {
    if (!running()) return {};
    ::WaitForSingleObject(state_->process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(state_->process, &code);
    closeIfOpen(state_->process);
    return {state_->killed, state_->killed ? 0 : static_cast<int>(code)};
}

std::optional<ChildExit> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    if (!running()) return ChildExit{};
    const auto limit = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
    if (::WaitForSingleObject(state_->process, limit) == WAIT_TIMEOUT) return std::nullopt;
    return wait();
}

} // namespace os
