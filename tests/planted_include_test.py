#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plants an include in a copy of a product source and compiles the copy
with the very command the build compiles that source with, for the given
target (from the build's compile_commands.json), checking only: an include
from a module the target does not stand on must not be found, and one from a
module below it, or the module's own test-only face, must compile.

  planted_include_test.py BUILD TARGET SOURCE INCLUDE refused|compiles

SOURCE is relative to the tree. Prints what the compiler said of the include.
"""
import json
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# What only writes files of the build (the object, its dependencies).
WRITES = {"-o", "-MF", "-MT", "-MQ"}
WRITES_ALONE = {"-MD", "-MMD"}


def command_of(build, target, source):
    """The build's command for `source` in `target`, as arguments, and its folder."""
    entries = json.loads((build / "compile_commands.json").read_text())
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if pathlib.Path(entry["file"]) != source:
            continue
        if "-o" in arguments and f"CMakeFiles/{target}.dir/" in arguments[arguments.index("-o") + 1]:
            return arguments, entry["directory"]
    raise SystemExit(f"no command compiles {source} for {target} in {build}")


def checked_only(arguments, source, planted):
    """The command with the planted copy in the source's place, writing nothing."""
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in WRITES:
            skip = True
        elif argument not in WRITES_ALONE:
            kept.append(str(planted) if pathlib.Path(argument) == source else argument)
    return kept + ["-fsyntax-only"]


def main(argv):
    build, target, relative, include, expected = argv
    source = ROOT / relative
    arguments, directory = command_of(pathlib.Path(build), target, source)
    with tempfile.TemporaryDirectory() as folder:
        planted = pathlib.Path(folder) / source.name
        planted.write_text(source.read_text() + f'#include "{include}"\n')
        run = subprocess.run(checked_only(arguments, source, planted), cwd=directory,
                             capture_output=True, text=True)
    said = run.stdout + run.stderr
    missing = re.search(rf"^.*{re.escape(include)}.*(No such file|not found).*$", said, re.M)
    if expected == "refused":
        if run.returncode != 0 and missing:
            print(f"{target} refuses {relative} including {include}: {missing.group(0)}")
            return 0
        print(f"{target} compiled {relative} including {include}:\n{said}")
        return 1
    if run.returncode == 0:
        print(f"{target} compiles {relative} including {include}")
        return 0
    print(f"{target} does not compile {relative} including {include}:\n{said}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
