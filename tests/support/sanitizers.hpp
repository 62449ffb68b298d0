#pragma once
// Whether this build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
//
// Tests that exhaust the process's file descriptors cannot run there: UBSan checks a
// virtual call whose type it has not cached yet by probing the object's memory through
// a new pipe, and with no descriptor left for that pipe it reports a sound object as
// one with an invalid vptr and ends the process.

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
inline constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
inline constexpr bool SANITIZED = false;
#endif

inline constexpr const char* NO_DESCRIPTORS_UNDER_SANITIZERS =
    "the sanitizers' runtime needs free file descriptors of its own";

}  // namespace testing_support
