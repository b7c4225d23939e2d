// What the detail pane shows stays true: after the operations that change a profile on
// disk, while a notice wraps over several lines, and for the controls that cannot act.

#include <functional>
#include <optional>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "UiFixture.h"
#include "app/DiskUsage.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/InfoPlist.h"
#include "platform/Plist.h"
#include "ui/InfoValue.h"
#include "ui/ProfileDetail.h"
#include "ui/ProfileInfoBox.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

class ProfileDetailStatesTest : public UiTest {
  protected:
    QString info(const char* name) const {
        auto* value = window->detail()->findChild<InfoValue*>(QString::fromLatin1(name));
        return value ? value->fullText() : QStringLiteral("<none>");
    }
    /// A notice's text, or "<hidden>" while it is not shown.
    QString notice(const char* name) const {
        auto* frame = window->detail()->findChild<QWidget*>(QString::fromLatin1(name));
        if (!shown(frame)) return QStringLiteral("<hidden>");
        return child<QLabel>(frame, (std::string(name) + "Text").c_str())->text();
    }
    /// The Size row as a fresh measurement of the profile as listed now gives it.
    QString measuredSize(const std::string& slug) const {
        const Profile p = *state->profile(slug);
        return QString::fromStdString(DiskUsage::describe(DiskUsage::measure(p), p));
    }
};

// Information rows are never squeezed below the room their text takes, whatever the notices
// above them do, at any width of the window.
TEST_F(ProfileDetailStatesTest, InformationRowsKeepTheirHeightUnderAWrappingNotice) {
    installClaude();
    // A long slug gives long paths, which break over two lines.
    const std::string slug = "a-profile-whose-slug-is-long-enough-to-wrap-its-paths";
    addManaged(slug, "Work");
    makeState();
    run(slug); // renamed while running: the icon notice
    select(slug);
    pump();
    const std::string longName = "A profile with a name long enough that the notice about its icon wraps "
                                 "over several lines of the pane, as a sentence of a user may";
    for (int width : {820, 1040, 1400}) {
        SCOPED_TRACE(width);
        state->update(*state->profile(slug), std::string("Work"), std::nullopt);
        window->resize(width, 700);
        pump();
        // The notice appears after the pane was laid out, the window left as it is.
        state->update(*state->profile(slug), longName, std::nullopt);
        pump();
        ProfileDetail* pane = window->detail();
        auto* text = child<QLabel>(pane, "iconNoticeText");
        ASSERT_TRUE(shown(text));
        ASSERT_GT(text->heightForWidth(text->width()), 2 * text->fontMetrics().lineSpacing());
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        auto* box = child<ProfileInfoBox>(pane, "infoBox");
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!shown(label)) continue;
            const int lines = static_cast<int>(label->text().count(u'\n')) + 1;
            EXPECT_GE(label->height(), lines * label->fontMetrics().height())
                << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
        EXPECT_TRUE(child<InfoValue>(pane, "infoApp")->text().contains(u'\n'));
    }
}

// The Size row and the health notices follow each operation that changes the profile on
// disk, without another profile being selected in between.
TEST_F(ProfileDetailStatesTest, SizeAndHealthStayTrueAfterEachOperation) {
    setupMac(env);
    makeState();
    state->create("Work", "#2563EB", std::nullopt, {});
    pump();
    ASSERT_FALSE(state->error()) << *state->error();
    select("work");
    pump();
    ASSERT_EQ(info("infoSize"), measuredSize("work"));
    const fs::path data = ProfileLayout::data("work");

    struct Step {
        const char* what;
        std::function<void()> arrange; // changes the disk behind the window's back
        std::function<void()> act;     // the operation
    };
    const std::vector<Step> steps = {
        {"sync", [&] { writeFile(env.home() / ".claude/CLAUDE.md", std::string(200'000, 'm')); },
         [&] {
             state->sync(*state->profile("default"), *state->profile("work"),
                         {{SyncItem::codeMemory}, std::nullopt});
         }},
        {"cache clear",
         [&] {
             writeFile(data / "Cache" / "Cache_Data" / "f", std::string(300'000, 'c'));
             state->rescan();
         },
         [&] { state->clearCaches(*state->profile("work")); }},
        {"rescan",
         // Deep enough that no stamp of the folders shows it.
         [&] { writeFile(data / "IndexedDB" / "site" / "big", std::string(400'000, 'i')); },
         [&] { child<QToolButton>(window, "rescanButton")->click(); }},
        {"delete app copy, keep login", [] {}, [&] { state->deleteProfile(*state->profile("work"), true); }},
        {"rebuild at launch", [] {}, [&] { state->launch(*state->profile("work")); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.arrange();
        pump();
        const QString before = info("infoSize");
        step.act();
        pump();
        state->setNotice(std::nullopt);
        ASSERT_FALSE(state->error()) << *state->error();
        ASSERT_FALSE(state->busy());
        EXPECT_NE(measuredSize("work"), before); // the step changed what the profile takes
        EXPECT_EQ(info("infoSize"), measuredSize("work"));
        workspace->setRunning({});
        state->refreshRunning();
        settle();
    }

    // A launch that makes the missing data folder takes the notice about it away.
    fs::remove_all(data);
    child<QToolButton>(window, "rescanButton")->click();
    pump();
    ASSERT_TRUE(notice("repairNotice").contains("data folder")) << notice("repairNotice").toStdString();
    state->launch(*state->profile("work"));
    pump();
    ASSERT_TRUE(fs::is_directory(data));
    EXPECT_EQ(notice("repairNotice"), "<hidden>");
    EXPECT_EQ(info("infoSize"), measuredSize("work"));
}

// A new name or colour that has not reached the icon yet is announced until it has, and
// says when it will.
TEST_F(ProfileDetailStatesTest, TheIconNoticeStaysUntilTheIconChanged) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    makeState();
    run("work");
    select("work");
    const auto conf = ProfileLayout::conf("work");
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* iconNotice;
        const char* updateNotice;
    };
    const std::vector<Step> steps = {
        {"renamed while running",
         [&] { state->update(*state->profile("work"), std::string("Home"), std::nullopt); },
         "The new name and color show on the icon after you quit and launch Home again.", "<hidden>"},
        {"quit, not launched again",
         [&] {
             workspace->setRunning({});
             state->refreshRunning();
         },
         "The new name and color show on the icon when you next launch Home.", "<hidden>"},
        {"the icon redrawn",
         [&] {
             auto record = ProfileConf::read(conf);
             record["ICON"] = "Home|#2563EB";
             ProfileConf::write(record, conf);
             state->reload();
         },
         "<hidden>", "<hidden>"},
        {"recoloured while a rebuild is pending",
         [&] {
             installClaude("2.0.0");
             state->update(*state->profile("work"), std::nullopt, std::string("#DC2626"));
         },
         "<hidden>",
         "Claude updated to 2.0.0. This profile rebuilds itself on the next launch. The new name and "
         "color show on the icon after that launch."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        pump();
        ASSERT_FALSE(state->error()) << *state->error();
        EXPECT_EQ(notice("iconNotice"), QString::fromUtf8(step.iconNotice));
        EXPECT_EQ(notice("updateNotice"), QString::fromUtf8(step.updateNotice));
    }
}

// Links that cannot act are drawn disabled and say why.
TEST_F(ProfileDetailStatesTest, LinksThatCannotActAreDisabledAndSayWhy) {
    installClaude();
    addManaged("work", "Work");
    const fs::path data = ProfileLayout::data("work");
    makeState();
    select("work");
    pump();
    auto* clear = child<QPushButton>(window->detail(), "clearCachesButton");
    auto* show = child<QPushButton>(window->detail(), "showDataButton");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QPushButton* link;
        bool enabled;
        QString tooltip;
    };
    const std::vector<Case> cases = {
        {"nothing to clear", [] {}, clear, false, "Work has no caches to clear."},
        {"caches to clear",
         [&] {
             writeFile(data / "GPUCache" / "data_0", std::string(50'000, 'g'));
             state->rescan();
         },
         clear, true, "Remove the caches Claude fills again as it needs them"},
        {"running", [&] { run("work"); }, clear, false, "Quit Work to clear its caches."},
        {"data folder present", [] {}, show, true, ""},
        {"data folder missing",
         [&] {
             fs::remove_all(data);
             state->rescan();
         },
         show, false,
         QStringLiteral("The data folder \u201C") + QString::fromStdString(data.string()) +
             QStringLiteral("\u201D does not exist yet.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        pump();
        EXPECT_EQ(c.link->isEnabled(), c.enabled);
        EXPECT_EQ(c.link->toolTip(), c.tooltip);
        // Drawn as it acts: a disabled link is faded, not in the link colour.
        const QPalette palette = c.link->palette();
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText),
                  palette.color(QPalette::Active, QPalette::ButtonText));
    }
}

// The confirmation says what each choice does, quoting its button, and that a running copy
// is quit first; after keeping the login the pane says the copy is gone.
TEST_F(ProfileDetailStatesTest, DeletingSaysWhatWillHappen) {
    installClaude();
    addManaged("work", "Work");
    addImported("other", "Other Tool");
    makeState();
    struct Case {
        const char* slug;
        bool running;
        QString details;
    };
    const std::vector<Case> cases = {
        {"work", true,
         "Work is running; it will be quit first. \u201CDelete\u201D removes the app copy, the data and the "
         "Code tab folder. \u201CDelete app copy, keep login\u201D removes only the app copy, which the next "
         "launch builds again."},
        {"other", false, "\u201CDelete\u201D takes it off the list; its app and data stay where they are."},
        {"other", true,
         "Other Tool is running; it will be quit first. \u201CDelete\u201D takes it off the list; its app "
         "and data stay where they are."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slug) + (c.running ? " running" : ""));
        workspace->setRunning({});
        if (c.running) run(c.slug);
        ProfileDetail* pane = select(c.slug); // not measured yet: no sizes
        pane->showDeleteConfirmation();
        ASSERT_NE(pane->deleteConfirmation(), nullptr);
        EXPECT_EQ(pane->deleteConfirmation()->informativeText(), c.details);
        child<QPushButton>(pane->deleteConfirmation(), "cancelButton")->click();
        settle();
    }

    workspace->setRunning({});
    state->refreshRunning();
    ProfileDetail* pane = select("work");
    pane->showDeleteConfirmation();
    child<QPushButton>(pane->deleteConfirmation(), "keepLoginButton")->click();
    pump();
    ASSERT_FALSE(fs::exists(ProfileLayout::copy("work")));
    EXPECT_EQ(notice("updateNotice"),
              "The app copy of Work is gone. This profile builds it again on the next launch.");
    EXPECT_EQ(notice("iconNotice"), "<hidden>");
    EXPECT_FALSE(notice("repairNotice").contains("missing")) << notice("repairNotice").toStdString();
}

} // namespace
} // namespace tandrel::test
