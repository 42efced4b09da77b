#pragma once
// A vector of at most N elements kept in place: frames and register lists are built
// on the stack, with no heap, from the standard library alone. Only for trivially
// copyable elements; the storage past size() is left uninitialised.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace qv::modbus {

template <typename T, std::size_t N>
class FixedVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    FixedVector() {}
    // n elements, zero: the caller overwrites or shrinks them.
    explicit FixedVector(std::size_t n) : size_(std::min(n, N)) { std::fill_n(data_, size_, T{}); }
    FixedVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    template <typename It>
    FixedVector(It first, It last) { assign(first, last); }

    // Elements beyond the capacity are dropped.
    template <typename It>
    void assign(It first, It last) {
        size_ = 0;
        for (; first != last && size_ < N; ++first) data_[size_++] = *first;
    }
    void assign(std::size_t n, const T& value) {
        size_ = std::min(n, N);
        std::fill_n(data_, size_, value);
    }
    void push_back(const T& value) {
        if (size_ < N) data_[size_++] = value;
    }
    // Growing exposes zeroed elements.
    void resize(std::size_t n) {
        n = std::min(n, N);
        if (n > size_) std::fill(data_ + size_, data_ + n, T{});
        size_ = n;
    }
    void clear() { size_ = 0; }

    static constexpr std::size_t capacity() { return N; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    friend bool operator==(const FixedVector& a, const FixedVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    T data_[N];
    std::size_t size_ = 0;
};

// No destructor, like its elements: a coroutine may take one by value inside a co_await
// expression (tests/lint/coroutine_rule.py counts on it).
static_assert(std::is_trivially_destructible_v<FixedVector<unsigned char, 1>>);

}  // namespace qv::modbus
