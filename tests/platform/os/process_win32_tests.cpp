#include "platform/os/process.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(OsProcessTest, TheProcessIdIsTheSystems) {
    EXPECT_EQ(os::processId(), static_cast<unsigned long>(::GetCurrentProcessId()));
}

// Windows keeps the environment in UTF-16: a value with non-ASCII characters arrives as UTF-8, an empty
// one as empty, one not set as nothing.
TEST(OsProcessTest, AnEnvironmentVariableIsReadInUtf8) {
    const wchar_t* name = L"SKYLOOM_OS_PROCESS_TEST";
    const struct {
        const wchar_t* value;
        std::string utf8;
    } cases[] = {
        {L"a value with spaces", "a value with spaces"}, {L"Z\u00fcrich \u2708", "Zürich ✈"}, {L"", ""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(::SetEnvironmentVariableW(name, c.value));
        EXPECT_EQ(os::environmentVariable("SKYLOOM_OS_PROCESS_TEST"), std::optional<std::string>(c.utf8))
            << c.utf8;
    }
    ASSERT_TRUE(::SetEnvironmentVariableW(name, nullptr));
    EXPECT_EQ(os::environmentVariable("SKYLOOM_OS_PROCESS_TEST"), std::nullopt);
}

} // namespace
