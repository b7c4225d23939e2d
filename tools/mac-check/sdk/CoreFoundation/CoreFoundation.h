// The part of Core Foundation Tandrel uses, declared as Apple documents it (CFBase.h,
// CFString.h, CFData.h, CFNumber.h, CFURL.h, CFPropertyList.h, CFPreferences.h,
// CFRunLoop.h of the macOS SDK; MacTypes.h for the fixed-size types).
#pragma once

#include <Availability.h>
#include <stdint.h>

// Lets clang check `__bridge` casts between a Core Foundation reference and its Objective-C class,
// such as CFStringRef and NSString*, and warn when the two don't match.
#define CF_BRIDGED_TYPE(T) __attribute__((objc_bridge(T)))
#define CF_BRIDGED_MUTABLE_TYPE(T) __attribute__((objc_bridge_mutable(T)))

// Gives the functions C linkage in C++ code; without it their names would be mangled and would not
// match the framework's symbols. The two regions close in reverse order at the end.
CF_EXTERN_C_BEGIN
CF_ASSUME_NONNULL_BEGIN

typedef unsigned char UInt8;
typedef signed int SInt32;
typedef unsigned int UInt32;
typedef signed long long SInt64;
// An 8-bit integer, not `bool`: assigning 256 stores 0, so convert a wider value with a comparison
// first.
typedef unsigned char Boolean;
// Zero means success; other values are error codes.
typedef SInt32 OSStatus;

// Signed, unlike size_t, so a container's size() changes sign when passed as a length.
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFTypeID;
typedef double CFTimeInterval;

// Every reference type here converts to this one implicitly, which loses its type. Compare
// CFGetTypeID() with the expected type's ID before casting back.
typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct CF_BRIDGED_TYPE(id) __CFAllocator* CFAllocatorRef;
// Each reference points to its own incomplete struct, so the compiler rejects a CFDataRef where a
// CFStringRef is expected.
typedef const struct CF_BRIDGED_TYPE(NSString) __CFString* CFStringRef;
typedef const struct CF_BRIDGED_TYPE(NSData) __CFData* CFDataRef;
typedef const struct CF_BRIDGED_TYPE(NSNumber) __CFNumber* CFNumberRef;
typedef const struct CF_BRIDGED_TYPE(NSURL) __CFURL* CFURLRef;
typedef struct CF_BRIDGED_TYPE(NSError) __CFError* CFErrorRef;
typedef struct CF_BRIDGED_MUTABLE_TYPE(id) __CFRunLoop* CFRunLoopRef;

extern const CFAllocatorRef kCFAllocatorDefault;

CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeRef CFRetain(CFTypeRef cf);
// Balances one CFRetain, or one result of a function with Create or Copy in its name. The
// parameter is non-null, so test a nullable result before releasing it.
void CFRelease(CFTypeRef cf);

// CFString
typedef UInt32 CFStringEncoding;
// In C++ the macro first declares the enumeration with its fixed type, which completes the
// typedef, and then opens the definition that the braces below fill.
typedef CF_ENUM(CFStringEncoding, CFStringBuiltInEncodings) {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF16 = 0x0100,
    kCFStringEncodingISOLatin1 = 0x0201,
};
// The caller owns the result. `numBytes` counts bytes, not characters, and no terminator is
// needed: "é" in UTF-8 is 2. Bytes invalid in the encoding give null.
CFStringRef _Nullable CFStringCreateWithBytes(CFAllocatorRef _Nullable alloc, const UInt8* bytes,
                                              CFIndex numBytes, CFStringEncoding encoding,
                                              Boolean isExternalRepresentation);

// CFData
CFDataRef _Nullable CFDataCreate(CFAllocatorRef _Nullable allocator, const UInt8* _Nullable bytes,
                                 CFIndex length);
// Borrowed from `theData`: valid only while that object lives, and never freed by the caller.
const UInt8* _Nullable CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);

// CFNumber
typedef CF_ENUM(CFIndex, CFNumberType) {
    // The constant must match the variable behind `valuePtr`, which is untyped:
    // kCFNumberSInt64Type writes 8 bytes and would overrun an SInt32.
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
};
CFTypeID CFNumberGetTypeID(void);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

// CFURL
CFURLRef _Nullable CFURLCreateFromFileSystemRepresentation(CFAllocatorRef _Nullable allocator,
                                                           const UInt8* buffer, CFIndex bufLen,
                                                           Boolean isDirectory);
// The value is written through an untyped pointer, so pass the address of a reference of the type
// the key yields. The caller then owns that value.
Boolean CFURLCopyResourcePropertyForKey(CFURLRef url, CFStringRef key, void* propertyValueTypeRefPtr,
                                        CFErrorRef _Nullable* _Nullable error) API_AVAILABLE(macos(10.6));
extern const CFStringRef kCFURLVolumeAvailableCapacityKey API_AVAILABLE(macos(10.6));
extern const CFStringRef kCFURLVolumeAvailableCapacityForImportantUsageKey API_AVAILABLE(macos(10.13));
extern const CFStringRef kCFURLVolumeAvailableCapacityForOpportunisticUsageKey API_AVAILABLE(macos(10.13));

// CFPropertyList
typedef CF_OPTIONS(CFOptionFlags, CFPropertyListMutabilityOptions) {
    // CF_OPTIONS makes the type a plain CFOptionFlags in C++, so combining values with `|` needs
    // no cast back.
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1 << 0,
    kCFPropertyListMutableContainersAndLeaves = 1 << 1,
};
typedef CF_ENUM(CFIndex, CFPropertyListFormat) {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};
// The caller owns the data and, on failure, the error written through `error`; passing null there
// declines the error.
CFDataRef _Nullable CFPropertyListCreateData(CFAllocatorRef _Nullable allocator,
                                             CFPropertyListRef propertyList, CFPropertyListFormat format,
                                             CFOptionFlags options, CFErrorRef _Nullable* _Nullable error)
    API_AVAILABLE(macos(10.6));
CFPropertyListRef _Nullable CFPropertyListCreateWithData(CFAllocatorRef _Nullable allocator, CFDataRef data,
                                                         CFOptionFlags options,
                                                         CFPropertyListFormat* _Nullable format,
                                                         CFErrorRef _Nullable* _Nullable error)
    API_AVAILABLE(macos(10.6));

// CFPreferences
extern const CFStringRef kCFPreferencesCurrentApplication;
// The caller owns the result, which may be any property list type, so check its type ID before
// casting. Null means no value was found.
CFPropertyListRef _Nullable CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// A null value removes the key. CFPreferencesAppSynchronize() then writes pending changes out.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef _Nullable value, CFStringRef applicationID);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

// CFRunLoop
typedef CFStringRef CFRunLoopMode;
typedef CF_ENUM(SInt32, CFRunLoopRunResult) {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,
};
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;
// The two Get functions lend their run loop, so it is not released; the mode from
// CFRunLoopCopyCurrentMode() is owned, and null while the loop is not running.
CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);
CFRunLoopMode _Nullable CFRunLoopCopyCurrentMode(CFRunLoopRef rl);
// Runs the calling thread's own loop. With `seconds` at 0 it makes a single pass and returns
// without waiting.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);

CF_ASSUME_NONNULL_END
CF_EXTERN_C_END
