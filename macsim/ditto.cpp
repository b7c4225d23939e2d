// Stand-in for the Mac's ditto: `ditto SRC DST` copies a file or a folder's contents,
// keeping modes, times, symbolic links and extended attributes.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Tree.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.size() > 1 && argument[0] == '-') continue; // options change nothing we rely on
        paths.emplace_back(argument);
    }
    if (paths.size() < 2) {
        std::fprintf(stderr, "usage: ditto [ <options> ] src [ ... src ] dst\n");
        return 1;
    }
    fs::path destination = paths.back();
    paths.pop_back();
    try {
        for (const auto& source : paths) {
            std::error_code ec;
            fs::path target = destination;
            if (!fs::is_directory(fs::symlink_status(source, ec)) && fs::is_directory(destination, ec))
                target = destination / source.filename();
            macsim::copyTree(source, target);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ditto: %s\n", error.what());
        return 1;
    }
    return 0;
}
