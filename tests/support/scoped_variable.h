#pragma once
// An environment variable set for the time of a test, and as it was before
// once the test ends, however it ends.

#include <stdlib.h>

#include <optional>
#include <string>

namespace zel::test {

class ScopedVariable {
public:
    // `value` none: the variable is unset.
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : name_(name)
        , old_(current(name))
    {
        set(value);
    }
    ~ScopedVariable() { restore(); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void set(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // The value it had before, already now.
    void restore() const { set(old_); }

private:
    static std::optional<std::string> current(const char* name)
    {
        const char* value = ::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    const char* name_;
    std::optional<std::string> old_;
};

} // namespace zel::test
