#pragma once
// An environment variable set (or removed) for the life of the object, then as it was.

#include "platform/os/process.h"
#include "platform/testing/process.h"

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, std::optional<std::string_view> value)
        : name_(std::move(name)), old_(os::environmentVariable(name_)) {
        os::setEnvironmentVariable(name_, value);
    }
    ~ScopedEnvironmentVariable() {
        os::setEnvironmentVariable(name_, old_ ? std::optional<std::string_view>(*old_) : std::nullopt);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace testing_support
