#pragma once
// Errors travel as values: a Result holds either a value or the one human-readable
// text that the page will show. Nothing in the back end throws across a boundary.
// Two results keep more than a text, because their callers word it: a master
// operation's modbus::Outcome (the error's kind) and a register link's
// modbus::ClientOutcome (an exception code, a time-out or a failure).
#include <string>
#include <utility>
#include <variant>

namespace qv {

struct Err {
    std::string text;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Err err) : v_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(v_).text; }
    Err take_error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Err err) : err_(std::move(err.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }
    Err take_error() && { return Err{std::move(err_)}; }

private:
    std::string err_;
    bool failed_ = false;
};

}  // namespace qv
