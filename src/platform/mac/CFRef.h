#pragma once
// Owning a Core Foundation reference: released when it leaves scope, whatever way it does.

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string_view>
#include <type_traits>

namespace tandrel {

struct CFReleaser {
    void operator()(CFTypeRef reference) const noexcept {
        if (reference) CFRelease(reference);
    }
};

/// CFRef<CFStringRef> owns one CFString; empty where a Create or Copy call gave NULL.
template <typename Reference> using CFRef = std::unique_ptr<std::remove_pointer_t<Reference>, CFReleaser>;

/// A CFString of UTF-8 `text`; empty when the bytes are not UTF-8.
inline CFRef<CFStringRef> cfString(std::string_view text) {
    return CFRef<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

} // namespace tandrel
