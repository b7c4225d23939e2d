# Sourced by run.sh, test.sh and bench/run.sh: what every build of theirs shares.
#   BUILD_TOOLS  extra CMake arguments: ccache as the compiler launcher and lld as the
#                linker, each only when it is installed.
# A precompiled header is cached like any other compile once ccache may ignore its
# timestamps and the macros it defines.
BUILD_TOOLS=()
if command -v ccache >/dev/null 2>&1; then
  BUILD_TOOLS+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
if command -v ld.lld >/dev/null 2>&1; then
  BUILD_TOOLS+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
