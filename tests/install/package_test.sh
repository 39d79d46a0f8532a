#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack, unpacked into a root of its own with
# dpkg-deb, and run from there with a clean environment. Nothing installed may lean on the build
# tree: no RUNPATH into it, no path of it in the text files, the driver library loaded from the
# unpacked root, and the chip database of the root in use (without it the run fails). Then the
# README's example host is built against the unpacked root with pkg-config and with CMake and run.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack"
fi
debs=("$work"/package/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single package: ${debs[*]}"
deb=${debs[0]}
grep -qx tethra <<<"$(dpkg-deb --field "$deb" Package)" || fail "package name"
grep -q libc6 <<<"$(dpkg-deb --field "$deb" Depends)" || fail "no library dependencies"
grep -q "udevadm trigger" <<<"$(dpkg-deb --info "$deb" postinst)" ||
  fail "no postinst that applies the udev rule"
root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

for file in bin/icdprog bin/icdsim bin/chipdb lib/libtethra.so lib/libtethrau.so \
  lib/libftd2xx-sim.so share/tethra/devices4.dat include/tethra.h lib/pkgconfig/tethra.pc \
  lib/pkgconfig/tethrau.pc lib/cmake/tethra/tethraConfig.cmake \
  lib/cmake/tethra/tethraConfigVersion.cmake lib/udev/rules.d/70-tethra.rules \
  share/bash-completion/completions/icdprog share/man/man1/icdprog.1 share/man/man1/icdsim.1 \
  share/man/man1/chipdb.1; do
  [[ -f $usr/$file ]] || fail "not in the package: /usr/$file"
done
[[ -e $usr/directories.ini ]] && fail "the build tree's directories.ini is in the package"
if [[ -x $build/bin/probectl ]]; then
  [[ -x $usr/bin/probectl && -f $usr/share/man/man1/probectl.1 ]] || fail "probectl not packaged"
  # Its picture, its help and the signal picture the diagnostics name.
  for shared in icd.svg probectl.html ICDSignals.bmp; do
    [[ -f $usr/share/tethra/$shared ]] || fail "share/tethra/$shared not packaged"
  done
fi

for elf in "$usr"/bin/* "$usr"/lib/*.so; do
  runpath=$(readelf -d "$elf" | grep -E 'RPATH|RUNPATH' || true)
  [[ $runpath == *"$build"* ]] && fail "$elf has a run path into the build tree: $runpath"
done
if grep -rlF "$build" "$usr/lib/pkgconfig" "$usr/lib/cmake" "$usr/share/man" \
  "$usr/share/bash-completion" "$usr/lib/udev"; then
  fail "installed text files name the build tree"
fi

cat >"$work/blink.asm" <<'ASM'
        processor p16f877a
        __config 0x3F39
        org     0
        goto    start
        org     0x10
start:  bsf     0x03, 5
        clrf    0x86
        bcf     0x03, 5
loop:   movlw   0xFF
        xorwf   0x06, f
        goto    loop
        end
ASM
(cd "$work" && gpasm -q blink.asm -o blink.hex)

# A clean environment and a home of its own: only the unpacked root can be found.
mkdir -p "$work/home"
run_clean() {
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" "$@")
}
if ! run_clean "$usr/bin/icdprog" --sim PIC16F877A --json program blink.hex >"$work/program.json" \
  2>"$work/program.err"; then
  cat "$work/program.err" >&2
  fail "icdprog --sim PIC16F877A program from the installed tree"
fi
grep -qF "\"library\": \"$usr/lib/libtethra.so\"" "$work/program.json" ||
  fail "the library was not loaded from the installed tree: $(cat "$work/program.json")"

# The USB build with the simulated D2XX library, both from the installed tree.
run_clean "$usr/bin/icdprog" --sim PIC16F877A --usb --json info >"$work/usb.json" 2>&1 ||
  fail "icdprog --sim PIC16F877A --usb info: $(cat "$work/usb.json")"
grep -qF "\"library\": \"$usr/lib/libtethrau.so\"" "$work/usb.json" ||
  fail "the USB library was not loaded from the installed tree: $(cat "$work/usb.json")"

# The same installation moved elsewhere and without its chip database cannot program the chip.
cp -a "$usr" "$work/moved"
rm "$work/moved/share/tethra/devices4.dat"
if run_clean "$work/moved/bin/icdprog" --sim PIC16F877A program blink.hex >/dev/null 2>&1; then
  fail "programming succeeded without the installed chip database: it came from elsewhere"
fi

# The Python package, from the system's module folder of the root: it finds the library, icdsim
# and the chip database of the root from its own place.
python_dir=$usr/lib/python3/dist-packages
[[ -f $python_dir/tethra/__init__.py && -f $python_dir/tethra/_location.py ]] ||
  fail "the Python package is not in the package"
grep -rlF "$build" "$python_dir/tethra" && fail "the Python package names the build tree"
python_script='import tethra
with tethra.open(simulate="PIC16F877A") as icd:
    icd.program("blink.hex")
    print(icd.library.path, icd.target_name())'
if ! run_clean PYTHONPATH="$python_dir" /usr/bin/python3 -c "$python_script" >"$work/python.out" \
  2>&1; then
  cat "$work/python.out" >&2
  fail "the Python package from the installed tree"
fi
[[ $(cat "$work/python.out") == "$usr/lib/libtethra.so PIC16F877A" ]] ||
  fail "the Python package did not use the installed tree: $(cat "$work/python.out")"

if [[ -x $usr/bin/probectl ]]; then
  run_clean QT_QPA_PLATFORM=offscreen "$usr/bin/probectl" --help >"$work/probectl.out" 2>&1 ||
    fail "probectl --help: $(cat "$work/probectl.out")"
fi

# The example host of the README, built both ways against the unpacked root.
mkdir -p "$work/host"
for name in host.c CMakeLists.txt; do
  awk -v marker="<!-- example host: $name -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md" >"$work/host/$name"
  [[ -s $work/host/$name ]] || fail "README has no example $name"
done
expected="ICD-Serial $(sed -n 's/^set(TETHRA_LIBRARY_VERSION "\(.*\)")$/\1/p' "$source/CMakeLists.txt")"
export PKG_CONFIG_PATH=$usr/lib/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$work/host/host.c" $(pkg-config --cflags --libs tethra) \
  -o "$work/host/host-pkgconfig"
output=$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir tethra) "$work/host/host-pkgconfig")
[[ $output == "$expected" ]] || fail "pkg-config host printed '$output', not '$expected'"
[[ $(pkg-config --variable=library tethrau) -ef $usr/lib/libtethrau.so ]] ||
  fail "tethrau.pc names the wrong library"

cmake -S "$work/host" -B "$work/host/build" -G Ninja -DCMAKE_PREFIX_PATH="$usr" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(tethra)"; }
cmake --build "$work/host/build" >>"$work/cmake.log" 2>&1 || {
  cat "$work/cmake.log" >&2
  fail "building the CMake host"
}
output=$("$work/host/build/host")
[[ $output == "$expected" ]] || fail "CMake host printed '$output', not '$expected'"
echo "package $(basename "$deb"): installed, run and built against"
