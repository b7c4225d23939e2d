// The part of Core Services Tandrel uses: Launch Services' registration of a bundle
// (LSInfo.h of the macOS SDK).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN
CF_ASSUME_NONNULL_BEGIN

/// Adds the bundle at `inURL` to the Launch Services database; with `inUpdate` true, even
/// when its modification date has not changed since it was last registered.
OSStatus LSRegisterURL(CFURLRef inURL, Boolean inUpdate);

CF_ASSUME_NONNULL_END
CF_EXTERN_C_END
