/*
 * Lays out profiles, sign-ins and bundles on disk, then builds an AppState and a ContentView over
 * them and drives both by hand. The helpers that write files normally run before makeState(),
 * because making the state scans the disk; a test that writes more afterwards has to reload the
 * state. open() makes the state and the window on demand, and select() builds on open(). Qt events
 * are handled in settle(), while pump() first runs the dispatcher's queued jobs and then settles
 * what they caused.
 */
#include "UiFixture.h"

#include <QPointer>

#include "Profiles.h"
#include "builder/qt/QtIconRenderer.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Plist.h"

namespace tandrel::test {

namespace fs = std::filesystem;

// Returns at once when an application exists, so every fixture may call it. The platform variable
// is set before the QApplication is constructed because Qt picks its platform plugin there; a
// value already in the environment wins.
void ensureApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this call.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

void settle() {
    // processEvents() leaves DeferredDelete events alone, so they are sent explicitly. The rounds
    // repeat because a handler or a destructor can post further events.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

UiTest::UiTest() {
    ensureApplication();
}

ContentView& UiTest::open() {
    if (!state) makeState();
    // The window has no parent, so the destructor finds it among the top-level widgets. A test
    // that deletes it earlier must set `window` to null.
    if (!window) window = new ContentView(state);
    window->show();
    settle();
    return *window;
}

// EXPECT_NE records a failure but does not stop the test, so the result can still be null.
ProfileDetail* UiTest::select(const std::string& slug) {
    open();
    state->setSelection(slug);
    settle();
    EXPECT_NE(window->detail(), nullptr);
    return window->detail();
}

UiTest::~UiTest() {
    // Windows made by the test go first, while the state they observe still exists.
    // (Dialogs are top-level widgets too, but belong to their window.)
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!widget->parent()) widget->deleteLater();
    // deleteLater() only posts an event; this carries out the deletions before the members are
    // destroyed.
    settle();
    // Delayed jobs (a refresh after a launch or a stop) hold the state until they run.
    dispatcher->advance(std::chrono::seconds(10));
    dispatcher->runAll();
    dispatcher->discardAll();
}

namespace {

// Without a uuid nothing is written, even if an e-mail is given. With {"uuid-w", nullopt} only
// config.json appears; an e-mail adds the second file, under the same uuid.
void writeAccount(const fs::path& data, const fs::path& codeState, const AccountSetup& account) {
    if (!account.uuid) return;
    writeFile(data / "config.json", Json::format(Json::Value{{"lastKnownAccountUuid", *account.uuid}}));
    if (account.email)
        writeFile(codeState,
                  Json::format(Json::Value{
                      {"oauthAccount", {{"accountUuid", *account.uuid}, {"emailAddress", *account.email}}}}));
}

Plist::Dictionary bundleInfo(const std::string& identifier, const std::string& version) {
    return Plist::Dictionary{{"CFBundleIdentifier", identifier},
                             {"CFBundleShortVersionString", version},
                             {"CFBundleExecutable", "Claude"},
                             {"CFBundleIconFile", "electron.icns"}};
}

} // namespace

void UiTest::installClaude(const std::string& version) {
    writeBundle(env.applications() / "Claude.app", bundleInfo("com.anthropic.claudefordesktop", version));
}

void UiTest::addManaged(const std::string& slug, const std::string& name, const AccountSetup& account,
                        const std::string& color, const std::string& version) {
    ProfileConf::Record record = managedRecord(name, color, version);
    record.created = "2025-01-31T09:15:00Z";
    const ProfilePaths paths =
        layOutManagedProfile(slug, record, bundleInfo("com.anthropic.claudefordesktop-" + slug, version));
    writeAccount(paths.data, ProfileLayout::codeStateIn(paths.codeConfig), account);
}

void UiTest::addImported(const std::string& slug, const std::string& name, const AccountSetup& account) {
    const ProfilePaths paths =
        layOutImportedProfile(slug, name, bundleInfo("com.anthropic.claudefordesktop-" + slug, "0.9.0"));
    // Its Claude Code login lives with the other tool; only the Desktop side is read here.
    writeAccount(paths.data, env.base() / "elsewhere" / ".claude.json", {account.uuid, std::nullopt});
}

void UiTest::signInMain(const AccountSetup& account) {
    writeAccount(Paths::mainData(), ProfileLayout::mainCodeState(), account);
}

// Numbering starts at 0 on each call: account "a" with count 2 gives local_0.json and
// local_1.json, holding "a-0" and "a-1". A second call for the same account starts over on the
// same paths.
void UiTest::addSessions(const fs::path& data, const std::string& account, int count) {
    for (int i = 0; i < count; ++i)
        writeFile(data / "claude-code-sessions" / account / "group" /
                      ("local_" + std::to_string(i) + ".json"),
                  Json::format(Json::Value{{"cliSessionId", account + "-" + std::to_string(i)}}));
}

void UiTest::addMcpServers(const fs::path& data, int count) {
    // Starts as an object so that a count of 0 writes an empty "mcpServers" object.
    Json::Value servers = Json::Value::object();
    for (int i = 0; i < count; ++i)
        servers["server" + std::to_string(i)] = Json::Value{{"command", "run"}};
    writeFile(data / "claude_desktop_config.json", Json::format(Json::Value{{"mcpServers", servers}}));
}

AppState& UiTest::makeState() {
    state =
        AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(std::make_shared<QtIconRenderer>()));
    return *state;
}

// The managed copy is looked for on disk, so the profile must be laid out first. With no such
// copy, slug "other" falls back to Claude-other.app.
void UiTest::run(const std::string& slug) {
    // From the profile's copy: the main install, a managed copy, or the other tool's in /Applications.
    fs::path bundle = env.applications() / "Claude.app";
    if (slug != "default")
        bundle = fs::exists(ProfileLayout::copy(slug)) ? ProfileLayout::copy(slug)
                                                       : env.applications() / ("Claude-" + slug + ".app");
    workspace->addRunning(bundle);
    if (state) state->refreshRunning();
}

// Jobs go first because they change the state whose events settle() then delivers. A job queued
// during settle() waits for the next pump().
void UiTest::pump() {
    dispatcher->runAll();
    settle();
}

} // namespace tandrel::test
