# Sourced by the build scripts: compile through ccache when it is installed, so a build in a fresh
# clone (CI) reuses what an earlier build on the same machine compiled. Paths are taken relative to
# the checkout, so clones in other folders share the cache.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
