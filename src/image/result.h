#pragma once
// Results of core operations: a value or the exact message the user is to be shown.
// (No exceptions cross library boundaries; std::expected is not used because the fuzzing
// build's clang cannot compile libstdc++'s <expected>.)

#include <string>
#include <utility>
#include <variant>

namespace vz {

struct Error {
    std::string message; ///< UTF-8, exactly as the user sees it
};

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    /// The message; only when !ok().
    const std::string& error() const { return std::get<1>(m_state).message; }

private:
    std::variant<T, Error> m_state;
};

/// Success, or the message of the failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_failed(true), m_message(std::move(error.message)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_message; }

private:
    bool m_failed = false;
    std::string m_message;
};

} // namespace vz
