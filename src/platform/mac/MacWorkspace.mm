#include "platform/mac/MacWorkspace.h"

// The Mac's workspace, in Objective-C++ with ARC. NSWorkspace lists the running
// applications and opens bundles, files and Finder windows; a copy is opened as a new
// instance with its own arguments and environment; Launch Services learns of a copy after
// each build and refresh.
//
// NSWorkspace's list of running applications changes only while the main run loop turns.
// The window's loop turns it; tandrelctl and tests have none, so a listing on the main
// thread lets that loop take one pass first, and every entry is checked against the process
// itself, so an application that has quit is never reported as running.

#import <AppKit/AppKit.h>
#include <CoreServices/CoreServices.h>
#include <dispatch/dispatch.h>
#include <libproc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/BundleLaunch.h"
#include "platform/FileStamp.h"
#include "platform/InfoPlist.h"

extern char** environ;

namespace tandrel {

namespace {

namespace fs = std::filesystem;

/// nil for bytes that are not UTF-8.
NSString* text(const std::string& value) {
    return [NSString stringWithUTF8String:value.c_str()];
}

std::optional<std::string> text(NSString* value) {
    const char* utf8 = value ? value.UTF8String : nullptr;
    if (!utf8) return std::nullopt;
    return std::string(utf8);
}

NSURL* fileURL(const fs::path& path, bool folder) {
    return [NSURL fileURLWithFileSystemRepresentation:path.c_str() isDirectory:folder relativeToURL:nil];
}

/// A file URL's path with links resolved, as the process table names executables.
std::optional<fs::path> resolvedPath(NSURL* url) {
    if (!url || !url.fileURL) return std::nullopt;
    const char* path = url.fileSystemRepresentation;
    if (!path) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

/// Whether process `pid` still runs a program inside `bundle` (a resolved path): false once
/// it has ended, though NSWorkspace may list it still, and for a pid given to another
/// program since.
bool runsFrom(pid_t pid, const fs::path& bundle) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    if (pid <= 0 || proc_pidpath(pid, path, sizeof path) <= 0) return false;
    return std::string_view(path).starts_with((bundle / "Contents").string() + "/");
}

/// Lets the main run loop take one pass, so that NSWorkspace takes in the changes waiting
/// for it, when nothing else turns it: only the main thread may run it, and never from
/// inside one of its own passes.
void takeInChanges() {
    if (![NSThread isMainThread]) return;
    if (CFRunLoopMode mode = CFRunLoopCopyCurrentMode(CFRunLoopGetMain())) {
        CFRelease(mode);
        return;
    }
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
}

/// The environment a new instance gets: ours, with `added` over it. Whether Launch Services
/// adds a configuration's environment to the inherited one or replaces it is not documented,
/// so it is handed the whole. What the system sets for each program it starts stays ours.
NSDictionary<NSString*, NSString*>* environmentWith(const std::map<std::string, std::string>& added) {
    NSMutableDictionary<NSString*, NSString*>* all = [NSMutableDictionary dictionary];
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view line(*entry);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string name(line.substr(0, equals));
        if (name.starts_with("__CF") || name.starts_with("XPC_")) continue;
        NSString* key = text(name);
        NSString* value = text(std::string(line.substr(equals + 1)));
        if (key && value) all[key] = value;
    }
    for (const auto& [name, value] : added) {
        NSString* key = text(name);
        NSString* entry = text(value);
        if (key && entry) all[key] = entry;
    }
    return all;
}

/// The reports of openings still to come. Each report is made once, from a queue of the
/// system's, and releases its completion before it counts as made; the workspace waits for
/// all of them before it goes, so none outlives what it uses.
class Reports final {
    struct State {
        std::mutex mutex;
        std::condition_variable made;
        int pending = 0;
    };
    // The reports this thread is making, by workspace: a completion may hold the last owner
    // of the workspace, whose end must not wait for that very report.
    static thread_local const State* making;

  public:
    /// Calling it reports the outcome; only the first call does.
    class Report {
      public:
        Report(std::shared_ptr<State> state, Workspace::Completion completion)
            : state_(std::move(state)),
              completion_(std::make_shared<Workspace::Completion>(std::move(completion))) {}

        void operator()(std::optional<std::string> error) const {
            Workspace::Completion completion;
            {
                std::lock_guard lock(state_->mutex);
                if (!*completion_) return;
                completion = std::move(*completion_);
                *completion_ = nullptr;
            }
            const State* outer = making;
            making = state_.get();
            completion(std::move(error));
            making = outer;
            completion = nullptr; // its captures go before the report counts as made
            std::lock_guard lock(state_->mutex);
            --state_->pending;
            state_->made.notify_all();
        }

      private:
        std::shared_ptr<State> state_;
        std::shared_ptr<Workspace::Completion> completion_;
    };

    Reports() = default;
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    ~Reports() {
        const int own = making == state_.get() ? 1 : 0;
        std::unique_lock lock(state_->mutex);
        // Launch Services answers in moments; a minute bounds the wait should it never.
        state_->made.wait_for(lock, std::chrono::minutes(1), [&] { return state_->pending <= own; });
    }

    Report add(Workspace::Completion completion) {
        if (!completion) completion = [](std::optional<std::string>) {};
        std::lock_guard lock(state_->mutex);
        ++state_->pending;
        return Report(state_, std::move(completion));
    }

  private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

thread_local const Reports::State* Reports::making = nullptr;

/// The applications running from a bundle, by pid, each still running from it.
std::vector<RunningApplication> listRunning() {
    std::vector<RunningApplication> apps;
    @autoreleasepool {
        takeInChanges();
        for (NSRunningApplication* app in NSWorkspace.sharedWorkspace.runningApplications) {
            std::optional<fs::path> bundle = resolvedPath(app.bundleURL);
            if (!bundle || bundle->extension() != ".app") continue;
            const pid_t pid = app.processIdentifier;
            if (!runsFrom(pid, *bundle)) continue;
            apps.push_back(RunningApplication{pid, text(app.bundleIdentifier), std::move(*bundle)});
        }
    }
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return apps;
}

/// The running application `app` names, while its process still runs from its bundle.
NSRunningApplication* find(const RunningApplication& app) {
    if (app.pid <= 0) return nil;
    NSRunningApplication* running = [NSRunningApplication runningApplicationWithProcessIdentifier:app.pid];
    std::optional<fs::path> bundle = running ? resolvedPath(running.bundleURL) : std::nullopt;
    if (!bundle || !runsFrom(app.pid, *bundle)) return nil;
    std::error_code ec;
    if (app.bundleURL && fs::weakly_canonical(*app.bundleURL, ec) != *bundle) return nil;
    return running;
}

bool activateRunning(const RunningApplication& app) {
    @autoreleasepool {
        NSRunningApplication* running = find(app);
        return running && [running activateWithOptions:NSApplicationActivateAllWindows];
    }
}

/// What opening `bundle` without asking for a new instance comes to: an instance running
/// from this very bundle is brought to the front instead (`reused`); when only another
/// bundle's instance runs under its identifier, a new instance is asked for (`forceNew`), so
/// that Launch Services, which may go by the identifier, does not bring that one forward.
struct Reuse {
    bool reused = false;
    bool forceNew = false;
};

Reuse reuseFor(const fs::path& bundle) {
    const std::optional<std::string> identifier = InfoPlist::read(bundle).identifier;
    Reuse reuse;
    for (const RunningApplication& app : listRunning()) {
        if (app.bundleURL && FileStamp::sameFile(*app.bundleURL, bundle)) {
            activateRunning(app);
            return Reuse{true, false};
        }
        if (identifier && app.bundleIdentifier == identifier) reuse.forceNew = true;
    }
    return reuse;
}

class MacWorkspace final : public Workspace {
  public:
    std::vector<RunningApplication> runningApplications() override { return listRunning(); }

    bool activate(const RunningApplication& app) override { return activateRunning(app); }

    bool terminate(const RunningApplication& app) override {
        @autoreleasepool {
            // The polite request: YES means only that it was sent. The application may ask
            // to save first, or refuse.
            NSRunningApplication* running = find(app);
            return running && [running terminate];
        }
    }

    void openApplication(const fs::path& bundle, const OpenConfiguration& configuration,
                         Completion completion) override {
        const Reports::Report report = reports_.add(std::move(completion));
        const fs::path where = bundle;
        const OpenConfiguration asked = configuration;
        // Reading the bundle happens on a queue of its own too, so the caller never waits
        // and every report comes from another thread.
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), ^{
          @autoreleasepool {
              const BundleLaunch::Program program = BundleLaunch::program(where);
              if (!program.path) {
                  report(program.refusal);
                  return;
              }
              // An instance is reused only when it runs from this very bundle, as on Linux.
              bool fresh = asked.createsNewApplicationInstance;
              if (!fresh) {
                  const Reuse reuse = reuseFor(where);
                  if (reuse.reused) {
                      report(std::nullopt);
                      return;
                  }
                  fresh = reuse.forceNew;
              }
              NSWorkspaceOpenConfiguration* options = [NSWorkspaceOpenConfiguration configuration];
              options.createsNewApplicationInstance = fresh;
              NSMutableArray<NSString*>* arguments = [NSMutableArray array];
              for (const std::string& argument : asked.arguments) {
                  NSString* item = text(argument);
                  if (!item) {
                      report(BundleLaunch::failed(where, "an argument is not UTF-8 text"));
                      return;
                  }
                  [arguments addObject:item];
              }
              options.arguments = arguments;
              options.environment = environmentWith(asked.environment);
              [NSWorkspace.sharedWorkspace
                  openApplicationAtURL:fileURL(where, true)
                         configuration:options
                     completionHandler:^(NSRunningApplication* _Nullable app, NSError* _Nullable error) {
                       (void)app;
                       if (!error) {
                           report(std::nullopt);
                           return;
                       }
                       report(BundleLaunch::failed(
                           where, text(error.localizedDescription).value_or("Launch Services refused it")));
                     }];
          }
        });
    }

    void openFile(const fs::path& file, Completion completion) override {
        const Reports::Report report = reports_.add(std::move(completion));
        const std::string failure = "Couldn\u2019t open \u201C" + file.string() + "\u201D: ";
        @autoreleasepool {
            [NSWorkspace.sharedWorkspace
                      openURL:fileURL(file, false)
                configuration:[NSWorkspaceOpenConfiguration configuration]
            completionHandler:^(NSRunningApplication* _Nullable app, NSError* _Nullable error) {
              (void)app;
              if (!error) {
                  report(std::nullopt);
                  return;
              }
              report(failure + text(error.localizedDescription).value_or("no application opens it") + ".");
            }];
        }
    }

    void revealFile(const fs::path& file, Completion completion) override {
        // The Finder is always there; what it cannot show is a file that is not.
        std::error_code ec;
        const bool there = fs::exists(fs::symlink_status(file, ec));
        @autoreleasepool {
            if (there)
                [NSWorkspace.sharedWorkspace
                    activateFileViewerSelectingURLs:[NSArray arrayWithObject:fileURL(file, false)]];
        }
        const Reports::Report report = reports_.add(std::move(completion));
        std::optional<std::string> error;
        if (!there) error = "Couldn\u2019t show \u201C" + file.string() + "\u201D in the Finder: it isn\u2019t there.";
        // Reported from another thread, as every platform does.
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), ^{
          report(error);
        });
    }

    void registerApplication(const fs::path& bundle) override {
        @autoreleasepool {
            // Updated even when the copy's date did not change, so Launch Services takes in
            // its new identifier, name and icon at once.
            (void)LSRegisterURL((__bridge CFURLRef)fileURL(bundle, true), true);
        }
    }

  private:
    // Waits, as the workspace goes, for the reports still to come.
    Reports reports_;
};

} // namespace

std::shared_ptr<Workspace> makeMacWorkspace() {
    return std::make_shared<MacWorkspace>();
}

std::shared_ptr<Workspace> makeNativeWorkspace() {
    return makeMacWorkspace();
}

} // namespace tandrel
