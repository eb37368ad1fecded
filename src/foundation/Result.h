// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the core reports something that can fail: a value, or a German
// message (usually naming the path) that the window shows as it is.
//
// A wrong access (the value of an error, the error of a success) is a fault
// of the caller; it stops the program at once in every build, with the text
// of the error it ignored, instead of reading what is not there.
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

struct ResultError {
    QString message;
};

// Lets a function write `return failure(text);` for any Result<T>.
inline ResultError failure(QString message)
{
    return ResultError{std::move(message)};
}

namespace ResultCheck {
[[noreturn]] inline void valueOfError(const QString &error)
{
    qFatal("Result: the value of an error was read (the error: %s)", qUtf8Printable(error));
}
[[noreturn]] inline void errorOfSuccess()
{
    qFatal("Result: the error of a success was read");
}
}  // namespace ResultCheck

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(ResultError error) : m_error(std::move(error.message)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return checked(); }
    T &value() & { return checked(); }
    T &&value() && { return std::move(checked()); }
    const T *operator->() const { return &checked(); }
    T *operator->() { return &checked(); }
    const T &operator*() const & { return checked(); }
    T &operator*() & { return checked(); }
    T &&operator*() && { return std::move(checked()); }
    // The value, or fallback for an error.
    template <typename U> T value_or(U &&fallback) const & { return m_value ? *m_value : T(std::forward<U>(fallback)); }
    template <typename U> T value_or(U &&fallback) &&
    {
        return m_value ? std::move(*m_value) : T(std::forward<U>(fallback));
    }
    const QString &error() const
    {
        if (m_value) [[unlikely]]
            ResultCheck::errorOfSuccess();
        return m_error;
    }

private:
    T &checked()
    {
        if (!m_value) [[unlikely]]
            ResultCheck::valueOfError(m_error);
        return *m_value;
    }
    const T &checked() const
    {
        if (!m_value) [[unlikely]]
            ResultCheck::valueOfError(m_error);
        return *m_value;
    }

    std::optional<T> m_value;
    QString m_error;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ResultError error) : m_ok(false), m_error(std::move(error.message)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const
    {
        if (m_ok) [[unlikely]]
            ResultCheck::errorOfSuccess();
        return m_error;
    }

private:
    bool m_ok = true;
    QString m_error;
};
