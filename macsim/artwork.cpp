// macsim-artwork FILE: draws the stand-in Claude's icon into FILE, once per build, so that
// each `macsim setup` copies it instead of drawing it again.

#include <cstdio>
#include <exception>

#include "ClaudeIcon.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: macsim-artwork FILE\n");
        return 2;
    }
    try {
        tandrel::Files::writeAtomically(argv[1], macsim::claudeIcon());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "macsim-artwork: %s\n", error.what());
        return 1;
    }
    return 0;
}
