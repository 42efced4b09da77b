#pragma once
// A command argument the caller may leave out (the command table's reader gives an empty
// value then, where a plain argument would be an error).
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

template <typename T>
struct Optional {
    std::optional<T> value;
    T value_or(T fallback) const { return value.value_or(std::move(fallback)); }
};

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<Optional<T>> : std::true_type {};
}  // namespace detail

}  // namespace qv
