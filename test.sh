#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the fuzz runs of the
# readers of outside input, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

jobs=$(nproc)
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300

# Fuzzing: each libFuzzer target (the readers of files, the network serial stream, the link's
# replies, the command line; nine in all) runs for 20 s under clang's AddressSanitizer and
# UndefinedBehaviorSanitizer; any crash, leak or out-of-bounds access fails the run.
scripts/fuzz.sh 20

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DTETHRA_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 600
