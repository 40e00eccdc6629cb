#include "platform/os/shell.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <objbase.h>
#include <shellapi.h>

#include <mutex>
#include <string>

namespace os {

namespace {

std::mutex shellMutex;
std::string shellProgram; // empty: the shell's own "open" (ShellExecuteW)

} // namespace

void withComForShell(const std::function<void()>& call) {
    // S_OK or S_FALSE: this call's own set-up (to be ended); RPC_E_CHANGED_MODE: the thread has COM in
    // another apartment already, which the shell works with too.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    call();
    if (SUCCEEDED(result)) ::CoUninitialize();
}

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return false;
    std::wstring line = win32::commandLine(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No application name: the system looks the program up as the shell would (its folder, PATH).
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return false;
    // Nothing waits for the child: its handles go at once, the system keeps the process.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool shellOpen(const std::filesystem::path& target) {
    std::string program;
    {
        std::lock_guard lock(shellMutex);
        program = shellProgram;
    }
    if (!program.empty()) {
        std::string argument = win32::wide_to_utf8(target.wstring());
        if (argument.starts_with('-')) argument.insert(0, ".\\");
        return spawnDetached({program, argument});
    }
    // ShellExecuteW reports success as a value above 32.
    INT_PTR result = 0;
    withComForShell([&] {
        result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    });
    return result > 32;
}

void setShellOpenProgram(std::string program) {
    std::lock_guard lock(shellMutex);
    shellProgram = std::move(program);
}

} // namespace os
