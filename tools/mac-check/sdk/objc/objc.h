// The Objective-C runtime's basic types, from <objc/objc.h> and <objc/NSObject.h> of the
// macOS SDK (x86_64, where BOOL is a signed char). `id`, `Class`, `SEL` and `instancetype`
// are the compiler's own.
#pragma once

#include <Availability.h>

typedef signed char BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#ifndef nil
#define nil nullptr
#endif

#ifdef __OBJC__
typedef unsigned long NSUInteger;
typedef long NSInteger;

NS_ASSUME_NONNULL_BEGIN

@class NSString;

@protocol NSObject
- (BOOL)isEqual:(nullable id)object;
@property(readonly) NSUInteger hash;
@property(readonly, copy) NSString* description;
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

NS_ASSUME_NONNULL_END
#endif
