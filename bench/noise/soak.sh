#!/bin/sh
# The noise soak: builds what it needs in the build tree (default: build/) and runs bench_noise,
# which prints, for program, verify and read, the table of noise level, runs, verified (or answered
# right), clean failures and false successes.
#   bench/noise/soak.sh [--runs N] [--seed S] [--usb] [--verbose] [N ...]
# BUILD_DIR chooses another build tree. The exit status is 1 when any run was a false success.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target bench_noise
exec "$build/bin/bench_noise" "$@"
