// The process table as Linux shows it, in /proc: which processes run a program below a
// folder, and what each was started with.

#include <fstream>
#include <sstream>

#include "Processes.h"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

// Splits at each NUL and keeps empty parts: "a\0\0b\0" gives "a", "" and "b". A file that cannot
// be opened gives no parts.
std::vector<std::string> nulSeparated(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::string> parts;
    std::string part;
    for (char c : bytes.str()) {
        if (c == '\0') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // A last part without a closing NUL still counts.
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The state letter stands two characters after the ")" that closes the program name. The name may
// hold a ")" itself, so the last one is looked for: "42 (a) b) Z 1" gives 'Z'. A process whose
// stat can no longer be read is reported as a zombie too.
bool isZombie(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

} // namespace

std::vector<int> processesUnder(const fs::path& folder) {
    std::vector<int> pids;
    std::error_code ec;
    // The closing slash keeps a folder such as /a/b from matching a program in /a/bc.
    const std::string prefix = fs::weakly_canonical(folder, ec).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        auto exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (linkError) continue;
        if (exe.string().rfind(prefix, 0) != 0) continue;
        int pid = std::stoi(name);
        if (!isZombie(pid)) pids.push_back(pid);
    }
    return pids;
}

std::vector<std::string> commandLine(int pid) {
    return nulSeparated("/proc/" + std::to_string(pid) + "/cmdline");
}
std::vector<std::string> environment(int pid) {
    return nulSeparated("/proc/" + std::to_string(pid) + "/environ");
}

} // namespace tandrel::test
