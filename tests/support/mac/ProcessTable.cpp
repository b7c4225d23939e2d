// The process table as the Mac shows it, through libproc and sysctl: which processes run a
// program below a folder, and what each was started with.

#include <libproc.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cstring>

#include "Processes.h"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

struct StartedWith {
    std::vector<std::string> arguments, environment;
};

/// KERN_PROCARGS2 gives the argument count (an int), the executable's path, NUL padding,
/// then each argument and each environment entry, every one ending in NUL.
StartedWith startedWith(int pid) {
    int argMax = 0;
    std::size_t length = sizeof argMax;
    int maxName[] = {CTL_KERN, KERN_ARGMAX};
    if (::sysctl(maxName, 2, &argMax, &length, nullptr, 0) != 0 || argMax <= 0) return {};
    std::vector<char> bytes(static_cast<std::size_t>(argMax));
    std::size_t size = bytes.size();
    int name[] = {CTL_KERN, KERN_PROCARGS2, pid};
    if (::sysctl(name, 3, bytes.data(), &size, nullptr, 0) != 0 || size < sizeof(int)) return {};
    int count = 0;
    std::memcpy(&count, bytes.data(), sizeof count);
    std::size_t at = sizeof count;
    while (at < size && bytes[at] != '\0')
        ++at;
    while (at < size && bytes[at] == '\0')
        ++at;
    auto next = [&] {
        std::string part;
        while (at < size && bytes[at] != '\0')
            part += bytes[at++];
        ++at;
        return part;
    };
    StartedWith result;
    for (int i = 0; i < count && at < size; ++i)
        result.arguments.push_back(next());
    while (at < size) {
        std::string entry = next();
        if (entry.empty()) break;
        result.environment.push_back(std::move(entry));
    }
    return result;
}

} // namespace

std::vector<int> processesUnder(const fs::path& folder) {
    std::error_code ec;
    const std::string prefix = fs::weakly_canonical(folder, ec).string() + "/";
    const int expected = ::proc_listallpids(nullptr, 0);
    if (expected <= 0) return {};
    // Room for the processes started meanwhile.
    std::vector<pid_t> all(static_cast<std::size_t>(expected) + 64);
    const int count = ::proc_listallpids(all.data(), static_cast<int>(all.size() * sizeof(pid_t)));
    std::vector<int> pids;
    for (int i = 0; i < count && i < static_cast<int>(all.size()); ++i) {
        char path[PROC_PIDPATHINFO_MAXSIZE];
        // A zombie has no executable left, so it has no path either.
        if (all[i] <= 0 || ::proc_pidpath(all[i], path, sizeof path) <= 0) continue;
        if (std::string(path).rfind(prefix, 0) == 0) pids.push_back(all[i]);
    }
    return pids;
}

std::vector<std::string> commandLine(int pid) {
    return startedWith(pid).arguments;
}
std::vector<std::string> environment(int pid) {
    return startedWith(pid).environment;
}

} // namespace tandrel::test
