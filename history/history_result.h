#pragma once
// What the history's calls give: a value, or the one-line warning that says
// why there is none.

#include <string>
#include <utility>
#include <variant>

namespace zel {

struct HistoryError {
    std::string warning; // one line: "Update history not written: <file> is locked by ..."
    bool diskFull = false; // the disk (or the user's quota) holding the file is full
};

// A value, or the reason there is none.
template <typename T> class HistoryResult {
public:
    HistoryResult(T value)
        : content_(std::move(value))
    {
    }
    HistoryResult(HistoryError error)
        : content_(std::move(error))
    {
    }

    bool has_value() const { return content_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return std::get<0>(content_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const HistoryError& error() const { return std::get<1>(content_); }

private:
    std::variant<T, HistoryError> content_;
};

} // namespace zel
