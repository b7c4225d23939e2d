// Stand-in for the Mac's xattr: `xattr -c [-r] PATH...` clears extended attributes,
// `xattr [-r] PATH...` lists their names.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tree.h"

int main(int argc, char** argv) {
    bool clear = false, recursive = false;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A lone "-" counts as a path. Flags may be joined or come after paths, since nothing runs
        // until the whole command line is read: "-cr" equals "-c -r".
        if (argument.size() > 1 && argument[0] == '-') {
            for (char flag : argument.substr(1)) {
                if (flag == 'c')
                    clear = true;
                else if (flag == 'r')
                    recursive = true;
                else {
                    std::fprintf(stderr, "xattr: unsupported option -%c\n", flag);
                    return 2;
                }
            }
        } else {
            paths.emplace_back(argument);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: xattr [-r] [-c] file [file ...]\n");
        return 2;
    }
    // A path that fails is reported and the remaining ones are still handled; the exit status then
    // stays 1.
    int status = 0;
    for (const auto& path : paths) {
        try {
            if (clear) {
                macsim::clearAttributes(path, recursive);
            } else {
                std::error_code ec;
                // attributeNames returns an empty list for a missing path too, so absence has to
                // be checked separately. symlink_status looks at the link itself, which lets a
                // dangling link count as present.
                if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
                    throw std::runtime_error("No such file: " + path.string());
                for (const auto& name : macsim::attributeNames(path))
                    std::printf("%s\n", name.c_str());
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "xattr: %s\n", error.what());
            status = 1;
        }
    }
    return status;
}
