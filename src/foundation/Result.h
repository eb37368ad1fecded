// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the core reports something that can fail: a value, or a German
// message (usually naming the path) that the window shows as it is, with the
// kind of the error beside it, so that a caller decides by the kind instead
// of asking the file system again.
//
// A wrong access (the value of an error, the error of a success) is a fault
// of the caller; it stops the program at once in every build, with the text
// of the error it ignored, instead of reading what is not there.
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <optional>
#include <utility>

// What went wrong, as far as a caller needs to tell: Unknown where only a
// text is known (a check of the program's own), else by the errno behind it.
enum class ErrorKind : quint8 {
    Unknown,
    NotFound,      // nothing of that name (ENOENT)
    NotAFolder,    // a part of the path, or the path itself, is no folder (ENOTDIR, ELOOP)
    IsAFolder,     // a folder where a file was wanted (EISDIR)
    Exists,        // the name is taken (EEXIST)
    NotEmpty,      // a folder still holds entries (ENOTEMPTY)
    AccessDenied,  // no right to (EACCES, EPERM)
    NotReachable,  // the disk or the server does not answer (EIO, ENOTCONN, ESTALE, EHOSTDOWN, ...)
    NoSpace,       // no space or quota left (ENOSPC, EDQUOT, EFBIG)
    ReadOnly,      // a file system mounted read-only (EROFS)
    NotSupported,  // the file system cannot do it (ENOTSUP, ENOSYS, EXDEV)
    Busy,          // in use (EBUSY, ETXTBSY)
    Invalid,       // a name or an argument the call refuses (EINVAL, ENAMETOOLONG, EBADF)
    Replaced,      // a folder held open is no longer the one at its path, or a link stands there
};

// The kind of an errno (Unknown for 0 and for one not listed).
constexpr ErrorKind errorKindOf(int err)
{
    switch (err) {
    case ENOENT: return ErrorKind::NotFound;
    case ENOTDIR:
    case ELOOP: return ErrorKind::NotAFolder;
    case EISDIR: return ErrorKind::IsAFolder;
    case EEXIST: return ErrorKind::Exists;
    case ENOTEMPTY: return ErrorKind::NotEmpty;
    case EACCES:
    case EPERM: return ErrorKind::AccessDenied;
    case EIO:
    case ENOTCONN:
    case ESTALE:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EREMOTEIO:
    case ENOLINK: return ErrorKind::NotReachable;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorKind::NoSpace;
    case EROFS: return ErrorKind::ReadOnly;
    case EOPNOTSUPP:
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case ENOSYS:
    case EXDEV: return ErrorKind::NotSupported;
    case EBUSY:
    case ETXTBSY: return ErrorKind::Busy;
    case EINVAL:
    case ENAMETOOLONG:
    case EBADF: return ErrorKind::Invalid;
    default: return ErrorKind::Unknown;
    }
}

struct ResultError {
    QString message;
    ErrorKind kind = ErrorKind::Unknown;
    int code = 0;  // the errno behind it, 0 where none
};

// Lets a function write `return failure(text);` for any Result<T>.
inline ResultError failure(QString message)
{
    return ResultError{std::move(message)};
}
// A failure caused by the errno err.
inline ResultError failure(QString message, int err)
{
    return ResultError{std::move(message), errorKindOf(err), err};
}
// A failure of a known kind (code: the errno behind it, where one is known).
inline ResultError failure(QString message, ErrorKind kind, int code = 0)
{
    return ResultError{std::move(message), kind, code};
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

// The error part that every Result has: its text, kind and errno, read
// only from a failure (Derived tells by its ok()).
template <typename Derived> class ResultFailurePart {
public:
    const QString &error() const
    {
        if (static_cast<const Derived &>(*this).ok()) [[unlikely]]
            ResultCheck::errorOfSuccess();
        return m_error;
    }
    // The kind of the error and the errno behind it (0 where none).
    ErrorKind errorKind() const
    {
        (void)error();
        return m_kind;
    }
    int errorCode() const
    {
        (void)error();
        return m_code;
    }
    // The error as it is, to pass it on: `return r.failed();`.
    ResultError failed() const { return ResultError{error(), m_kind, m_code}; }
    // The error with another text (one that names the path), its kind kept.
    ResultError failed(QString message) const
    {
        (void)error();
        return ResultError{std::move(message), m_kind, m_code};
    }

protected:
    ResultFailurePart() = default;
    explicit ResultFailurePart(ResultError error)
        : m_error(std::move(error.message)), m_kind(error.kind), m_code(error.code)
    {
    }
    // The text, for a wrong access that stops the program.
    const QString &message() const { return m_error; }

private:
    QString m_error;
    ErrorKind m_kind = ErrorKind::Unknown;
    int m_code = 0;
};

template <typename T> class [[nodiscard]] Result : public ResultFailurePart<Result<T>> {
    using Failure = ResultFailurePart<Result<T>>;

public:
    Result(T value) : m_value(std::move(value)) {}
    Result(ResultError error) : Failure(std::move(error)) {}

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

private:
    T &checked()
    {
        if (!m_value) [[unlikely]]
            ResultCheck::valueOfError(this->message());
        return *m_value;
    }
    const T &checked() const
    {
        if (!m_value) [[unlikely]]
            ResultCheck::valueOfError(this->message());
        return *m_value;
    }

    std::optional<T> m_value;
};

template <> class [[nodiscard]] Result<void> : public ResultFailurePart<Result<void>> {
public:
    Result() = default;
    Result(ResultError error) : ResultFailurePart(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }

private:
    bool m_ok = true;
};
