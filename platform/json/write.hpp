#pragma once
// Writing of plain values as JSON, the counterpart of Read<T> for the field tables
// (field_table.hpp). A type without a Write<T> does not compile: an enumeration would
// otherwise go out as its number.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/value.hpp"

namespace qv::json {

template <typename T>
struct Write;

template <typename T>
Json write(const T& v) {
    return Write<T>::to(v);
}

template <>
struct Write<bool> {
    static Json to(bool b) { return b; }
};

template <typename T>
    requires std::is_integral_v<T>
struct Write<T> {
    static Json to(T n) { return n; }
};

// JSON has no NaN or infinity; a number that is not finite goes out as null.
template <>
struct Write<double> {
    static Json to(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }
};

template <>
struct Write<std::string> {
    static Json to(const std::string& s) { return s; }
};

// An enumeration goes out as its text, from the to_text found beside its type.
template <typename E>
    requires std::is_enum_v<E>
struct Write<E> {
    static Json to(E e) { return to_text(e); }
};

// Absent goes out as null, which the readers take as absent.
template <typename T>
struct Write<std::optional<T>> {
    static Json to(const std::optional<T>& v) { return v ? write(*v) : Json(nullptr); }
};

template <typename T>
struct Write<std::vector<T>> {
    static Json to(const std::vector<T>& items) {
        Json::array_t out;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(write(item));
        return Json(std::move(out));
    }
};

}  // namespace qv::json
