// The simulated Mac's own command.
//   macsim setup SYSROOT HOME [--claude-version V] [--demo]
//     lays out SYSROOT/Applications/Claude.app (Info.plist, the stand-in executable, a real
//     electron.icns, a signature whose entitlements include restricted keys), installs the
//     stand-in ditto, codesign, xattr and iconutil under SYSROOT/usr/bin and creates HOME.
//   macsim set-version SYSROOT V
//     stands for a Claude update: sets the version and signs Claude.app again.
// The stand-in programs are looked up beside this executable.

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ClaudeIcon.h"
#include "Demo.h"
#include "Layout.h"
#include "Signature.h"
#include "platform/Files.h"
#include "platform/Plist.h"

namespace fs = std::filesystem;
using namespace tandrel;

namespace {

int usage() {
    std::fprintf(stderr, "usage: macsim setup SYSROOT HOME [--claude-version V] [--demo]\n"
                         "       macsim set-version SYSROOT V\n");
    return 2;
}

fs::path ownFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the macsim programs");
    return self.parent_path();
}

// Installs a program: a hard link where possible (cheap, and the tests make many Macs),
// else a copy.
void install(const fs::path& from, const fs::path& to) {
    Files::createFolders(to.parent_path());
    std::error_code ec;
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error("cannot install " + to.string() + ": " + ec.message());
    }
    fs::permissions(to, fs::perms(0755), ec);
}

// Claude's icon as the build drew it beside the programs; drawn here only when missing.
void installClaudeIcon(const fs::path& programs, const fs::path& to) {
    const fs::path drawn = programs / macsim::claudeIconFile;
    Files::createFolders(to.parent_path());
    std::error_code ec;
    if (fs::is_regular_file(drawn, ec)) {
        fs::copy_file(drawn, to, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error("cannot install " + to.string() + ": " + ec.message());
        return;
    }
    Files::writeAtomically(to, macsim::claudeIcon());
}

Plist::Dictionary claudeEntitlements() {
    Plist::Dictionary entitlements;
    // Keys only Claude's own signer may hold.
    entitlements["com.apple.application-identifier"] = "Q6L2SF6YDW.com.anthropic.claudefordesktop";
    entitlements["com.apple.developer.team-identifier"] = "Q6L2SF6YDW";
    entitlements["keychain-access-groups"] = Plist::Array{"Q6L2SF6YDW.com.anthropic.claudefordesktop"};
    entitlements["com.apple.developer.associated-domains"] = Plist::Array{"applinks:claude.ai"};
    // Ordinary ones a copy keeps.
    entitlements["com.apple.security.cs.allow-jit"] = true;
    entitlements["com.apple.security.cs.allow-unsigned-executable-memory"] = true;
    entitlements["com.apple.security.device.audio-input"] = true;
    entitlements["com.apple.security.device.camera"] = true;
    return entitlements;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    Files::createFolders(path.parent_path());
    Files::writeAtomically(path, bytes);
}

void setup(const fs::path& sysroot, const fs::path& home, const std::string& version, bool demo) {
    const fs::path programs = ownFolder();
    const fs::path app = sysroot / "Applications" / "Claude.app";
    Files::removeOrThrow(app);
    const fs::path contents = app / "Contents";

    Plist::Dictionary info;
    info["CFBundleIdentifier"] = "com.anthropic.claudefordesktop";
    info["CFBundleName"] = "Claude";
    info["CFBundleExecutable"] = "Claude";
    info["CFBundlePackageType"] = "APPL";
    info["CFBundleShortVersionString"] = version;
    info["CFBundleVersion"] = version;
    info["CFBundleIconFile"] = "electron";
    info["CFBundleIconName"] = "AppIcon";
    info["SUFeedURL"] = std::string(macsim::feedURL);
    info["LSMinimumSystemVersion"] = "11.0";
    writeFile(contents / "Info.plist", Plist::toXML(Plist::Value(info)));
    writeFile(contents / "PkgInfo", "APPL????");

    install(programs / "claude-standin", contents / "MacOS" / "Claude");
    installClaudeIcon(programs, contents / "Resources" / "electron.icns");
    writeFile(contents / "Resources" / "app.asar", "stand-in application archive\n");

    // A framework laid out the Mac way, with its version links, so copies must keep links.
    const fs::path framework = contents / "Frameworks" / "Electron Framework.framework";
    writeFile(framework / "Versions" / "A" / "Electron Framework", "stand-in framework\n");
    writeFile(framework / "Versions" / "A" / "Resources" / "Info.plist",
              Plist::toXML(Plist::Value(Plist::Dictionary{})));
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Electron Framework", framework / "Electron Framework");
    fs::create_directory_symlink("Versions/Current/Resources", framework / "Resources");

    macsim::sign(app, claudeEntitlements());

    for (const char* tool : {"ditto", "codesign", "xattr", "iconutil"})
        install(programs / tool, sysroot / "usr" / "bin" / tool);

    Files::createFolders(home);
    if (demo) macsim::writeDemoData(home, sysroot);
}

void setVersion(const fs::path& sysroot, const std::string& version) {
    const fs::path app = sysroot / "Applications" / "Claude.app";
    auto info = Plist::readFile(app / "Contents" / "Info.plist");
    if (!info || !info->dictionary()) throw std::runtime_error(app.string() + " is not installed");
    Plist::Dictionary dictionary = *info->dictionary();
    dictionary["CFBundleShortVersionString"] = version;
    dictionary["CFBundleVersion"] = version;
    auto entitlements = macsim::entitlements(app);
    Plist::writeFile(app / "Contents" / "Info.plist", Plist::Value(dictionary), Plist::Format::xml);
    macsim::sign(app, entitlements);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "setup") {
            std::string version(macsim::defaultClaudeVersion);
            bool demo = false;
            for (std::size_t i = 3; i < args.size(); ++i) {
                if (args[i] == "--demo")
                    demo = true;
                else if (args[i] == "--claude-version" && i + 1 < args.size())
                    version = args[++i];
                else
                    return usage();
            }
            setup(fs::absolute(args[1]), fs::absolute(args[2]), version, demo);
            return 0;
        }
        if (args.size() == 3 && args[0] == "set-version") {
            setVersion(fs::absolute(args[1]), args[2]);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "macsim: %s\n", error.what());
        return 1;
    }
    return usage();
}
