#pragma once

#include <QString>

#include <optional>
#include <utility>

// Why something failed: the text a caller logs or shows as it is, and the system's error
// (errno) behind it where a caller must tell one from another (0: none said).
struct Failure {
    QString why;
    int error = 0;
};

inline Failure Fail(QString why, int error = 0) {
    return Failure{std::move(why), error};
}

// A value, or why there is none. Made from a T (success) or from Fail(why); read Ok() first.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : why_(std::move(failure.why)), error_(failure.error) {}

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& { return *value_; }
    T& Value() & { return *value_; }
    T&& Value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }

    // The value as an optional, for callers that only ask whether there is one.
    const std::optional<T>& Optional() const { return value_; }

    // Empty on success.
    const QString& Why() const { return why_; }
    // The failure's errno, when it said one.
    int Error() const { return error_; }

    // Holds exactly this value.
    friend bool operator==(const Result& r, const T& value) { return r.Ok() && *r == value; }

private:
    std::optional<T> value_;
    QString why_;
    int error_ = 0;
};

// Done, or why not.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), why_(std::move(failure.why)), error_(failure.error) {}

    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const QString& Why() const { return why_; }
    int Error() const { return error_; }

private:
    bool ok_ = true;
    QString why_;
    int error_ = 0;
};

using Outcome = Result<void>;
