#pragma once

#include <QString>

#include <optional>
#include <utility>

// Why something failed: the text a caller logs or shows as it is.
struct Failure {
    QString why;
};

inline Failure Fail(QString why) {
    return Failure{std::move(why)};
}

// A value, or why there is none. Made from a T (success) or from Fail(why); read Ok() first.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : why_(std::move(failure.why)) {}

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

    // Holds exactly this value.
    friend bool operator==(const Result& r, const T& value) { return r.Ok() && *r == value; }

private:
    std::optional<T> value_;
    QString why_;
};

// Done, or why not.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), why_(std::move(failure.why)) {}

    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const QString& Why() const { return why_; }

private:
    bool ok_ = true;
    QString why_;
};

using Outcome = Result<void>;
