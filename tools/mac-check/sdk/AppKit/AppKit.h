// The part of AppKit Tandrel uses, declared as Apple documents it (NSRunningApplication.h
// and NSWorkspace.h of the macOS SDK), availability included: an API newer than the
// deployment target is reported where it is used.
#pragma once

#include <Foundation/Foundation.h>
#include <sys/types.h>

#ifdef __OBJC__
// Pointers without an annotation are non-null from here to the closing macro, so `nullable` marks
// the places where a caller must expect nil.
NS_ASSUME_NONNULL_BEGIN

typedef NS_OPTIONS(NSUInteger, NSApplicationActivationOptions) {
    // The values are single bits, to be combined with `|`. With a macOS 13 target clang does not
    // warn about the second one, because its deprecation starts at 14.0.
    NSApplicationActivateAllWindows = 1 << 0,
    NSApplicationActivateIgnoringOtherApps API_DEPRECATED(
        "ignoringOtherApps is deprecated in macOS 14 and will have "
        "no effect.",
        macos(10.6, 14.0)) = 1 << 1,
};

// Versions up to the macOS 13 target can be used freely. The activateFromApplication: method below
// starts at 14.0, so its callers need an @available check and another path for older systems.
API_AVAILABLE(macos(10.6))
@interface NSRunningApplication : NSObject
@property(readonly, getter=isTerminated) BOOL terminated;
@property(readonly, getter=isFinishedLaunching) BOOL finishedLaunching;
// These four can be nil. A message to nil gives nil or zero, so a UTF8String read through one is a
// null pointer, which must not reach a std::string constructor.
@property(nullable, readonly, copy) NSString* localizedName;
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(nullable, readonly, copy) NSURL* bundleURL;
@property(nullable, readonly, copy) NSURL* executableURL;
@property(readonly) pid_t processIdentifier;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
- (BOOL)activateFromApplication:(NSRunningApplication*)application
                        options:(NSApplicationActivationOptions)options API_AVAILABLE(macos(14.0));
- (BOOL)hide;
- (BOOL)terminate;
- (BOOL)forceTerminate;
+ (NSArray<NSRunningApplication*>*)runningApplicationsWithBundleIdentifier:(NSString*)bundleIdentifier;
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
// A class property, read as NSRunningApplication.currentApplication without an instance.
@property(class, readonly) NSRunningApplication* currentApplication;
@end

API_AVAILABLE(macos(10.15))
@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>
+ (instancetype)configuration;
@property BOOL promptsUserIfNeeded;
@property BOOL addsToRecentItems;
@property BOOL activates;
@property BOOL hides;
@property BOOL createsNewApplicationInstance;
// `copy` means the configuration keeps its own array and dictionary; changing a mutable one after
// assigning it has no effect here.
@property(copy) NSArray<NSString*>* arguments;
@property(copy) NSDictionary<NSString*, NSString*>* environment;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// An array as of the moment of the call; read the property again to see later launches and exits.
@property(readonly, copy) NSArray<NSRunningApplication*>* runningApplications API_AVAILABLE(macos(10.6));
- (void)openApplicationAtURL:(NSURL*)applicationURL
               configuration:(NSWorkspaceOpenConfiguration*)configuration
           completionHandler:(void (^_Nullable)(NSRunningApplication* _Nullable app,
                                                NSError* _Nullable error))completionHandler
    API_AVAILABLE(macos(10.15));
- (void)openURL:(NSURL*)url
        configuration:(NSWorkspaceOpenConfiguration*)configuration
    completionHandler:
        (void (^_Nullable)(NSRunningApplication* _Nullable app, NSError* _Nullable error))completionHandler
    API_AVAILABLE(macos(10.15));
- (void)activateFileViewerSelectingURLs:(NSArray<NSURL*>*)fileURLs API_AVAILABLE(macos(10.6));
@end

NS_ASSUME_NONNULL_END
#endif
