#include "launcher/Launcher.h"

#include <memory>

#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"

namespace tandrel::Launcher {

namespace {

void createIgnoringFailure(const std::filesystem::path& folder) {
    try {
        Files::createFolders(folder);
    } catch (...) {
        // Claude itself copes with a missing folder.
    }
}

std::string notRunning(const Profile& profile) {
    return "The application \u201C" + profile.bundleURL.string() +
           "\u201D was opened, but nothing runs from it now.";
}

} // namespace

bool runsFrom(const RunningApplication& app, const std::filesystem::path& bundle) {
    return app.bundleURL && FileStamp::sameFile(*app.bundleURL, bundle);
}

std::vector<RunningApplication> instances(const Profile& profile,
                                          const std::vector<RunningApplication>& apps) {
    std::vector<RunningApplication> found;
    if (apps.empty() || !Ownership::isOwnApplication(profile)) return found;
    for (const auto& app : apps)
        if (runsFrom(app, profile.bundleURL)) found.push_back(app);
    return found;
}

void launch(const Profile& profile, ErrorCallback onError) {
    // Another profile's launch must neither start the main install nor another profile's
    // copy, nor point a Claude at data outside the home folder or at the main install's own.
    try {
        Ownership::requireOwnApplication(profile);
        Ownership::requireDataInHome(profile);
    } catch (const OwnershipError& refusal) {
        if (onError) onError(refusal.what());
        return;
    }
    const std::shared_ptr<Workspace> workspace = Workspace::shared();
    if (const auto running = instances(profile, workspace->runningApplications()); !running.empty()) {
        workspace->activate(running.front());
        return;
    }

    OpenConfiguration configuration;
    if (profile.source != ProfileSource::main) {
        createIgnoringFailure(profile.dataURL);
        configuration.createsNewApplicationInstance = true;
        configuration.arguments = {std::string(Claude::userDataArgument) + profile.dataURL.string()};
        if (profile.source == ProfileSource::managed) {
            if (auto code = profile.codeConfigURL()) {
                createIgnoringFailure(*code);
                configuration.environment = {{std::string(Claude::configDirVariable), code->string()}};
            }
        }
    }
    // Weak: the workspace keeps the completion until it reports.
    std::weak_ptr<Workspace> weak = workspace;
    workspace->openApplication(
        profile.bundleURL, configuration,
        [weak, profile, onError = std::move(onError)](std::optional<std::string> error) {
            if (!error) {
                // A start reported done must have left this copy running, not merely
                // brought another forward or started one that quit at once.
                auto alive = weak.lock();
                if (alive && instances(profile, alive->runningApplications()).empty())
                    error = notRunning(profile);
            }
            if (error && onError) onError(*error);
        });
}

void stop(const Profile& profile) {
    Ownership::requireOwnApplication(profile);
    const std::shared_ptr<Workspace> workspace = Workspace::shared();
    for (const auto& app : instances(profile, workspace->runningApplications()))
        workspace->terminate(app);
}

std::string bundleID(const Profile& profile, BundleIdentifiers* known) {
    if (auto id = known ? known->identifier(profile.bundleURL) : Paths::readBundleID(profile.bundleURL))
        return *id;
    return Paths::copyBundleID(profile.slug);
}

} // namespace tandrel::Launcher
