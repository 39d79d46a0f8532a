#!/usr/bin/env python3
"""Checks that the ctest entries of Qt test programs run case by case cover every case.

Usage: listedcases.py BUILD_DIR PROGRAM...

A program whose functions are registered one ctest entry at a time runs only what its list names:
a function or a table row added to the program and forgotten in the list would never run. Each
program is asked for its cases (-datatags: "Class function [row]"), and every case must be run by
some ctest entry, either by its function's name alone or as "function:row".
"""
import json
import os
import subprocess
import sys


def entries_by_program(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True).stdout
    arguments = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if len(command) >= 2:
            arguments.setdefault(os.path.basename(command[0]), set()).add(command[1])
    return arguments


def cases_of(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    output = subprocess.run([program, "-datatags"], capture_output=True, text=True, env=env,
                            check=True).stdout
    for line in output.splitlines():
        parts = line.split(" ", 2)
        if len(parts) >= 2:
            yield parts[1], parts[2] if len(parts) == 3 else None


def main():
    build, programs = sys.argv[1], sys.argv[2:]
    arguments = entries_by_program(build)
    missing = []
    for program in programs:
        listed = arguments.get(os.path.basename(program), set())
        for function, row in cases_of(program):
            if function in listed or (row is not None and f"{function}:{row}" in listed):
                continue
            missing.append(f"{os.path.basename(program)} {function}" + (f":{row}" if row else ""))
    for case in missing:
        print(f"not run by any ctest entry: {case}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
