// The availability and nullability macros of the macOS SDK, as the declarations beside
// this file use them. Availability is the compiler's own attribute, so with the check's
// deployment target (macOS 13) clang reports any use of an API introduced later.
#pragma once

#define __API_AVAILABLE_PLATFORM_macos(v) macos, introduced = v
#define __API_DEPRECATED_PLATFORM_macos(from, to) macos, introduced = from, deprecated = to
#define API_AVAILABLE(platform) __attribute__((availability(__API_AVAILABLE_PLATFORM_##platform)))
#define API_DEPRECATED(text, platform)                                                                       \
    __attribute__((availability(__API_DEPRECATED_PLATFORM_##platform, message = text)))

#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define CF_ASSUME_NONNULL_BEGIN NS_ASSUME_NONNULL_BEGIN
#define CF_ASSUME_NONNULL_END NS_ASSUME_NONNULL_END
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
// As the SDK spells them for C++: an options type is its integer type, its values an
// unnamed enumeration of that type; an enumeration type has a fixed underlying type.
#define CF_OPTIONS(_type, _name)                                                                             \
    _type _name;                                                                                             \
    enum : _type
#define CF_ENUM(_type, _name)                                                                                \
    enum _name : _type _name;                                                                                \
    enum _name : _type
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#define CF_OPTIONS(_type, _name)                                                                             \
    enum _name : _type _name;                                                                                \
    enum _name : _type
#define CF_ENUM(_type, _name)                                                                                \
    enum _name : _type _name;                                                                                \
    enum _name : _type
#endif
#define NS_OPTIONS(_type, _name) CF_OPTIONS(_type, _name)
#define NS_ENUM(_type, _name) CF_ENUM(_type, _name)
