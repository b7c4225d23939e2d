// The part of libdispatch Tandrel uses (queue.h, object.h of the macOS SDK). Compiled as
// Objective-C, a queue is an object ARC manages, as the SDK declares it there.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <objc/objc.h>
#include <stdint.h>
#include <sys/qos.h>

#ifdef __OBJC__
NS_ASSUME_NONNULL_BEGIN
@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_global <OS_dispatch_queue>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_global>* dispatch_queue_global_t;
typedef void (^dispatch_block_t)(void);

CF_EXTERN_C_BEGIN
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
dispatch_queue_global_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
CF_EXTERN_C_END
NS_ASSUME_NONNULL_END
#endif
