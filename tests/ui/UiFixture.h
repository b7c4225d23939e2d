#pragma once
// What the window tests share: a simulated Mac with profiles written on disk, a fake
// workspace, a dispatcher the test pumps, and the one QApplication (offscreen).

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "ManualDispatcher.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "model/Paths.h"
#include "platform/Json.h"
#include "ui/ContentView.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tandrel::test {

/// The QApplication every window test runs in; drawn off screen.
void ensureApplication();

/// Lets queued repaints and deferred deletions happen.
void settle();

/// A child found by object name, failing the test when there is none.
template <typename T> T* child(const QObject* parent, const char* name) {
    T* found = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(found, nullptr) << "no child named " << name;
    return found;
}

/// Whether a widget would show if its window were on screen.
inline bool shown(const QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

struct AccountSetup {
    std::optional<std::string> uuid;
    std::optional<std::string> email; // found through the profile's Claude Code login
};

class UiTest : public ::testing::Test {
  protected:
    UiTest();
    ~UiTest() override;

    /// /Applications/Claude.app at `version`.
    void installClaude(const std::string& version = "1.0.0");
    /// A managed profile folder with a copy built from `version` (the icon key matches).
    void addManaged(const std::string& slug, const std::string& name, const AccountSetup& account = {},
                    const std::string& color = "#2563EB", const std::string& version = "1.0.0");
    /// A copy made by the other tool, with its name in the other tool's list.
    void addImported(const std::string& slug, const std::string& name, const AccountSetup& account = {});
    /// The main install's data signed in to an account.
    void signInMain(const AccountSetup& account);
    /// `count` session records of `account` in a profile's data folder.
    void addSessions(const std::filesystem::path& data, const std::string& account, int count);
    /// MCP servers in a profile's data folder.
    void addMcpServers(const std::filesystem::path& data, int count);

    /// Makes the state (which scans the disk) after the disk is laid out.
    AppState& makeState();
    /// Marks a profile's copy as running.
    void run(const std::string& slug);
    /// Runs background and main-thread jobs until none is left.
    void pump();
    /// Shows the main window (made once, on the state, made first if need be).
    ContentView& open();
    /// Opens the window with `slug` selected and returns its pane.
    ProfileDetail* select(const std::string& slug);

    TestEnvironment env;
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    std::shared_ptr<AppState> state;
    ContentView* window = nullptr;
};

} // namespace tandrel::test
