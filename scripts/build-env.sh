# Sourced by run.sh, test.sh and bench/run.sh: what every build of theirs shares.
#   BUILD_TOOLS  extra CMake arguments: ccache as the compiler launcher and lld as the
#                linker, each only when it is installed.
# A precompiled header is cached like any other compile once ccache may ignore its
# timestamps and the macros it defines.
BUILD_TOOLS=()
# Paths below the checkout are hashed relative to it and the working folder is left out,
# so a second clone of the tree (CI's, a worktree) reuses what the first one compiled.
if command -v ccache >/dev/null 2>&1; then
  BUILD_TOOLS+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
if command -v ld.lld >/dev/null 2>&1; then
  BUILD_TOOLS+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
