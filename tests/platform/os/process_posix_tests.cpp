#include "platform/os/process.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(OsProcessTest, TheProcessIdIsTheSystems) {
    EXPECT_EQ(os::processId(), static_cast<unsigned long>(::getpid()));
}

// A variable set (also to an empty text) is read as it stands; one not set is nothing.
TEST(OsProcessTest, AnEnvironmentVariableIsReadAsItStands) {
    const char* name = "SKYLOOM_OS_PROCESS_TEST";
    for (const char* value : {"a value with spaces", ""}) {
        ASSERT_EQ(::setenv(name, value, 1), 0);
        EXPECT_EQ(os::environmentVariable(name), std::optional<std::string>(value));
    }
    ASSERT_EQ(::unsetenv(name), 0);
    EXPECT_EQ(os::environmentVariable(name), std::nullopt);
}

} // namespace
