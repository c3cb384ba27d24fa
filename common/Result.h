/*
 * Carries the outcome of a call as either a value or a Failure, so that errors travel by return
 * value. Callers test ok() first, then take value() or error().
 */
#pragma once

#include <QString>
#include <utility>
#include <variant>

// A failure is a value carrying one message text; callers show or log that text as is.
struct Failure {
    QString message;
};

template <typename T> class [[nodiscard]] Result {
public:
    // Not explicit, so a function can simply return its value or a Failure. The index names the
    // alternative by position, whatever conversions T allows.
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // On a failure std::get throws std::bad_variant_access, here and in the accessors below.
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    // Lets `std::move(result).value()` move the value out, which a T that cannot be copied needs.
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T* operator->() const { return &std::get<0>(m_state); }

    // The failure's text; empty on success.
    QString error() const { return ok() ? QString() : std::get<1>(m_state).message; }

private:
    std::variant<T, Failure> m_state;
};

// With no value to hold, a default-constructed result means success. Test ok() rather than
// error(), as a Failure may carry an empty message.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : m_failed(true)
        , m_message(std::move(failure.message))
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_message; }

private:
    bool m_failed = false;
    QString m_message;
};
