#pragma once
// Whether this test binary runs under AddressSanitizer. That build runs every step
// several times slower, and its allocator keeps freed blocks aside for a while while its
// shadow memory grows with use: tests repeat less there and skip their memory bounds.
namespace qv::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace qv::test
