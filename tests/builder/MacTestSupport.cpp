#include "MacTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Icns.h"
#include "builder/BuildError.h"

extern char** environ;

namespace tandrel::test {

namespace {

std::vector<std::string> filled(std::span<const int> sides, const ProfileIcon::RGB& color) {
    auto channel = [](double value) { return std::uint8_t(value * 255 + 0.5); };
    std::vector<std::string> images;
    for (int side : sides) {
        std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = channel(color.red);
            rgba[i + 1] = channel(color.green);
            rgba[i + 2] = channel(color.blue);
            rgba[i + 3] = 255;
        }
        images.push_back(macsim::encodePng(std::uint32_t(side), std::uint32_t(side), rgba));
    }
    return images;
}

} // namespace

std::vector<std::string> FakeIconRenderer::badged(const Badge& badge, std::span<const int> sides) const {
    if (badge.artwork.empty()) throw BuildError::command("icon", 1, "Claude's icon not found");
    badges.push_back(badge);
    return filled(sides, badge.color);
}

std::vector<std::string> FakeIconRenderer::appArtwork(std::span<const int> sides) const {
    return filled(sides, ProfileIcon::color("#CF6A4C"));
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, const fs::path& workingFolder, const fs::path* out,
            const fs::path* err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err) posix_spawn_file_actions_addopen(&actions, 2, err->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int result = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

} // namespace

fs::path macsimProgram(const std::string& name) {
    return buildDir() / "macsim" / name;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workingFolder) {
    char pattern[] = "/tmp/tandrel-run.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    fs::path folder = pattern;
    fs::path out = folder / "out", err = folder / "err";
    pid_t pid = spawn(argv, workingFolder, &out, &err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid");
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(out);
    result.err = readFile(err);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const fs::path& workingFolder)
    : pid_(spawn(argv, workingFolder, nullptr, nullptr)) {}

RunningProcess::~RunningProcess() {
    kill();
}

namespace {
int exitStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

bool RunningProcess::hasExited() {
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = exitStatus(status);
    }
    return reaped_;
}

int RunningProcess::wait() {
    int status = 0;
    while (!reaped_) {
        if (::waitpid(pid_, &status, 0) == pid_) {
            reaped_ = true;
            status_ = exitStatus(status);
        } else if (errno != EINTR) {
            break;
        }
    }
    return status_;
}

void RunningProcess::kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
}

void setupMac(const TestEnvironment& environment, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {macsimProgram("macsim").string(), "setup",
                                     environment.macRoot().string(), environment.home().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto result = runProcess(argv);
    if (result.status != 0) throw std::runtime_error("macsim setup failed: " + result.err);
}

std::optional<Plist::Dictionary> entitlementsOf(const fs::path& bundle) {
    auto result = runProcess(
        {macsimProgram("codesign").string(), "-d", "--entitlements", "-", "--xml", bundle.string()});
    if (result.status != 0) throw std::runtime_error("codesign -d failed: " + result.err);
    if (result.out.empty()) return std::nullopt;
    auto value = Plist::parse(result.out);
    if (!value || !value->dictionary()) throw std::runtime_error("codesign printed no property list");
    return *value->dictionary();
}

bool signatureHolds(const fs::path& bundle) {
    return runProcess({macsimProgram("codesign").string(), "--verify", bundle.string()}).status == 0;
}

Plist::Dictionary infoOf(const fs::path& bundle) {
    auto value = Plist::readFile(bundle / "Contents" / "Info.plist");
    if (!value || !value->dictionary()) return {};
    return *value->dictionary();
}

std::vector<std::string> entriesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

} // namespace tandrel::test
