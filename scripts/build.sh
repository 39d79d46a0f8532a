#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh DIR [cmake options...] [--target TARGET ...]
# Without targets the whole tree is built. The options given are applied on every call, so that an
# option changed in a calling script reaches a tree configured before; an unchanged configuration
# costs CMake a few seconds. With ccache installed the compilers run through it, so that a run after
# a small change, or in a fresh checkout, recompiles only what changed (the cache keys paths below
# the checkout's folder).
set -euo pipefail
dir=$1
shift
options=()
targets=()
while (($#)); do
  case $1 in
    --target)
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      options+=("$1")
      shift
      ;;
  esac
done
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/.." && pwd)}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Line tables are all the debug information a run needs (sanitizer reports, backtraces); full debug
# information makes the many test programs much slower to compile.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ ! -f "$dir/build.ninja" ] || ((${#options[@]})); then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${lines_only[@]}" "${options[@]}" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
