#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the fuzz runs of the
# readers of outside input, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

jobs=$(nproc)
# Most tests wait on the simulated unit's timers (wire times, settling times, time-outs) rather
# than on a core: sampled during a sanitized run with three tests at a time, the cores stood idle
# about 95% of the time. Three per core run at once.
tests_at_once=$((jobs * 3))
scripts/build.sh build -DTETHRA_SANITIZE=OFF -DTETHRA_BUILD_BENCH=ON -DTETHRA_BUILD_CONTROL=ON
ctest --test-dir build --output-on-failure --parallel "$tests_at_once" --timeout 300

# Fuzzing: each libFuzzer target (the readers of files, the network serial stream, the link's
# replies, the command line; nine in all) runs for 20 s under clang's AddressSanitizer and
# UndefinedBehaviorSanitizer; any crash, leak or out-of-bounds access fails the run.
scripts/fuzz.sh 20

# The sanitized tree builds no benchmarks (no test runs them) and, for the time being, not the Qt
# control program, whose windows take a large part of the build. Its tests have the same names as the
# normal tree's, so the times measured there let ctest start the longest first here too. No test
# takes much over a minute even sanitized: a hung one fails after 300 s.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DTETHRA_SANITIZE=ON -DTETHRA_BUILD_BENCH=OFF -DTETHRA_BUILD_CONTROL=OFF
costs=Testing/Temporary/CTestCostData.txt
if [ -f "build/$costs" ] && [ ! -f "build-asan/$costs" ]; then
  mkdir -p "build-asan/$(dirname "$costs")"
  cp "build/$costs" "build-asan/$costs"
fi
ctest --test-dir build-asan --output-on-failure --parallel "$tests_at_once" --timeout 300
