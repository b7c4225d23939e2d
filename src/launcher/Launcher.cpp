#include "launcher/Launcher.h"

#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/Workspace.h"

namespace tandrel::Launcher {

namespace {

void createIgnoringFailure(const std::filesystem::path& folder) {
    try {
        Files::createFolders(folder);
    } catch (...) {
        // Claude itself copes with a missing folder.
    }
}

} // namespace

void launch(const Profile& profile, ErrorCallback onError) {
    // Another profile's launch must neither start the main install nor point a Claude at
    // data outside the home folder or at the main install's own.
    try {
        Ownership::requireNotMainInstall(profile);
        Ownership::requireDataInHome(profile);
    } catch (const OwnershipError& refusal) {
        if (onError) onError(refusal.what());
        return;
    }
    const std::shared_ptr<Workspace> workspace = Workspace::shared();
    const std::string id = bundleID(profile);
    for (const auto& app : workspace->runningApplications()) {
        if (app.bundleIdentifier && *app.bundleIdentifier == id) {
            workspace->activate(app);
            return;
        }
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
    workspace->openApplication(profile.bundleURL, configuration,
                               [onError = std::move(onError)](std::optional<std::string> error) {
                                   if (error && onError) onError(*error);
                               });
}

void stop(const Profile& profile) {
    // Quitting by identifier would quit the main Claude for an entry whose copy is it.
    Ownership::requireNotMainInstall(profile);
    const std::shared_ptr<Workspace> workspace = Workspace::shared();
    const std::string id = bundleID(profile);
    std::vector<RunningApplication> matching;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier && *app.bundleIdentifier == id) matching.push_back(app);
    for (const auto& app : matching)
        workspace->terminate(app);
}

std::string bundleID(const Profile& profile, BundleIdentifiers* known) {
    if (auto id = known ? known->identifier(profile.bundleURL) : Paths::readBundleID(profile.bundleURL))
        return *id;
    return Paths::copyBundleID(profile.slug);
}

} // namespace tandrel::Launcher
