// The part of Foundation Tandrel uses, declared as Apple documents it (NSObject.h,
// NSString.h, NSURL.h, NSArray.h, NSDictionary.h, NSEnumerator.h, NSError.h, NSThread.h of
// the macOS SDK), with the lightweight generics and nullability the SDK gives them.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <objc/objc.h>

#ifdef __OBJC__
// Unannotated pointers below are non-null; code that can receive nil relies on the explicit
// `nullable` marks.
NS_ASSUME_NONNULL_BEGIN

@protocol NSCopying
- (id)copyWithZone:(nullable void*)zone;
@end

typedef struct {
    // Compiled `for (x in collection)` loops fill and read this struct directly, so the order and
    // types of its fields must stay as they are.
    unsigned long state;
    // The items are not retained, so they are valid only while the collection keeps them.
    id __unsafe_unretained _Nullable* _Nullable itemsPtr;
    unsigned long* _Nullable mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

@interface NSString : NSObject <NSCopying>
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
// The characters belong to the string and go with it; copy them into a std::string to keep them.
// The pointer may be null.
@property(nullable, readonly) const char* UTF8String NS_RETURNS_INNER_POINTER;
// Counts UTF-16 units, not bytes: an emoji outside the basic plane counts 2 here but takes 4 bytes
// in UTF8String.
@property(readonly) NSUInteger length;
- (BOOL)isEqualToString:(NSString*)aString;
@end

@interface NSURL : NSObject <NSCopying>
+ (NSURL*)fileURLWithPath:(NSString*)path isDirectory:(BOOL)isDir API_AVAILABLE(macos(10.5));
+ (NSURL*)fileURLWithFileSystemRepresentation:(const char*)path
                                  isDirectory:(BOOL)isDir
                                relativeToURL:(nullable NSURL*)baseURL API_AVAILABLE(macos(10.11));
@property(readonly, getter=isFileURL) BOOL fileURL;
@property(nullable, readonly, copy) NSString* path;
// Like UTF8String, this points into storage tied to its object, so copy it before the URL goes
// away.
@property(readonly) const char* fileSystemRepresentation NS_RETURNS_INNER_POINTER API_AVAILABLE(macos(10.9));
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
+ (instancetype)array;
+ (instancetype)arrayWithObject:(ObjectType)anObject;
// Valid indexes run from 0 to count - 1; objectAtIndex: raises an exception beyond that, so check
// an empty array first.
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
+ (instancetype)dictionary;
// Both lookups below return nil for a missing key; the subscript form is what `dictionary[key]`
// compiles to. Fast enumeration of a dictionary yields its keys.
@property(readonly) NSUInteger count;
- (nullable ObjectType)objectForKey:(KeyType)aKey;
- (nullable ObjectType)objectForKeyedSubscript:(KeyType)key;
@end

@interface NSMutableDictionary<KeyType, ObjectType> : NSDictionary <KeyType, ObjectType>
- (void)setObject:(ObjectType)anObject forKey:(KeyType<NSCopying>)aKey;
- (void)setObject:(nullable ObjectType)obj forKeyedSubscript:(KeyType<NSCopying>)key;
@end

typedef NSString* NSErrorDomain;

@interface NSError : NSObject <NSCopying>
@property(readonly, copy) NSErrorDomain domain;
// Codes are only unique within a domain, so compare `domain` as well.
@property(readonly) NSInteger code;
@property(readonly, copy) NSString* localizedDescription;
@end

@interface NSThread : NSObject
@property(class, readonly) BOOL isMainThread API_AVAILABLE(macos(10.5));
@end

NS_ASSUME_NONNULL_END
#endif
