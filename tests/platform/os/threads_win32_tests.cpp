#include "platform/os/threads.h"

#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The calling thread's name as the system shows it (empty where the system keeps none).
std::wstring lf_nameOfThisThread() {
    const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return L"(none)";
    PWSTR text = nullptr;
    if (FAILED(get(::GetCurrentThread(), &text)) || text == nullptr) return {};
    std::wstring name = text;
    ::LocalFree(text);
    return name;
}

// The name reaches the system in UTF-16 before the body runs; the thread gets at least the stack it
// asked for.
TEST(OsThreadsTest, AThreadRunsWithItsNameInUtf16AndItsStack) {
    std::wstring seen;
    ULONG_PTR low = 0, high = 0;
    os::NamedThread thread;
    ASSERT_TRUE(thread.start("Traffic Reader ✈", 256 * 1024, [&] {
        seen = lf_nameOfThisThread();
        ::GetCurrentThreadStackLimits(&low, &high);
    }));
    thread.join();
    if (seen != L"(none)") {
        EXPECT_EQ(seen, L"Traffic Reader \u2708");
    }
    EXPECT_GE(high - low, 256u * 1024);

    os::NamedThread second;
    ASSERT_TRUE(second.start("first", 0, [&] {
        os::setCurrentThreadName("renamed by itself");
        seen = lf_nameOfThisThread();
    }));
    second.join();
    if (seen != L"(none)") {
        EXPECT_EQ(seen, L"renamed by itself");
    }
}

} // namespace
