// The stand-in Claude executable of the simulated Mac. Each start appends one JSON line
// (pid, arguments, CLAUDE_CONFIG_DIR) to macsim-starts.jsonl in its user-data folder:
// the one given by --user-data-dir=, else the main install's. It then runs until SIGTERM
// (or SIGINT) and exits 0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Layout.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // Block the signals first so one sent right after the start is not lost.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string prefix = "--user-data-dir=";
    nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
    std::optional<fs::path> dataFolder;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        arguments.push_back(argument);
        if (argument.rfind(prefix, 0) == 0) dataFolder = argument.substr(prefix.size());
    }
    if (!dataFolder) {
        const char* home = std::getenv("HOME");
        dataFolder = fs::path(home ? home : "/") / "Library" / "Application Support" / "Claude";
    }
    nlohmann::ordered_json record;
    record["pid"] = ::getpid();
    record["arguments"] = arguments;
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    record["CLAUDE_CONFIG_DIR"] = config ? nlohmann::ordered_json(config) : nlohmann::ordered_json(nullptr);
    std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";

    std::error_code ec;
    fs::create_directories(*dataFolder, ec);
    int fd =
        ::open((*dataFolder / macsim::startsLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        std::fprintf(stderr, "Claude: cannot write the start log in %s\n", dataFolder->c_str());
        return 1;
    }
    ::close(fd);

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
