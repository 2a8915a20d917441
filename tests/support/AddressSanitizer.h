#pragma once

namespace Zelvor::Test {

// Sanitizers reserve far more address space than any limit a test could
// set, so runs under an address-space limit are made without it there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif
#else
inline constexpr bool addressSanitizer = false;
#endif

}  // namespace Zelvor::Test
