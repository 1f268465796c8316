#!/usr/bin/env python3
"""Runs check_layout.py on small made-up trees: a front end over a runtime over a network layer
and a sitting library with a private header. The clean tree passes; each way around the layout
fails with a line that names it."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layout.py")

CLEAN = {
    "src/net/CMakeLists.txt": "add_library(lumora_net a.cpp)\n",
    "src/net/LAYOUT.md": "May link:\nMay include:\n",
    "src/net/include/lumora/net/service.h": "#pragma once\n",
    "src/sitting/CMakeLists.txt": "add_library(lumora_sitting a.cpp)\n"
                                  "target_link_libraries(lumora_sitting PRIVATE lumora::net)\n",
    "src/sitting/LAYOUT.md": "May link: lumora::net\nMay include: net\n",
    "src/sitting/include/lumora/sitting/controller.h": "#pragma once\n",
    "src/sitting/src/journal_format.h": "#pragma once\n",
    "src/sitting/src/a.cpp": '#include "journal_format.h"\n#include "lumora/net/service.h"\n',
    "src/runtime/CMakeLists.txt": "add_library(lumora_runtime a.cpp)\n"
                                  "target_link_libraries(lumora_runtime PUBLIC lumora::net "
                                  "lumora::sitting)\n",
    "src/runtime/LAYOUT.md": "May link: lumora::net lumora::sitting\nMay include: net sitting\n",
    "src/runtime/include/lumora/runtime/runtime.h": '#include "lumora/net/service.h"\n',
    "src/front/CMakeLists.txt": "add_library(lumora_front a.cpp)\n"
                                "target_link_libraries(lumora_front PUBLIC lumora::runtime)\n",
    "src/front/LAYOUT.md": "May link: lumora::runtime\nMay include: runtime sitting\n"
                           "Never uses: net lumora::net\n",
    "src/front/src/own.h": "#pragma once\n",
    "src/front/src/a.cpp": '#include "lumora/runtime/runtime.h"\n'
                           '#include "lumora/sitting/controller.h"\n#include "own.h"\n',
}

# Each case changes some files of the clean tree, and names the line the check must print.
CASES = [
    ("front end includes a net header",
     {"src/front/src/b.cpp": '#include "lumora/net/service.h"\n'},
     "front: front/src/b.cpp includes lumora/net/service.h (from net), which its LAYOUT.md does "
     "not allow"),
    ("front end's note widened to the net layer",
     {"src/front/LAYOUT.md": "May link: lumora::runtime lumora::net\n"
                             "May include: runtime sitting net\nNever uses: net lumora::net\n"},
     "front/LAYOUT.md allows net, which it never uses"),
    ("front end links the net layer",
     {"src/front/CMakeLists.txt": "add_library(lumora_front a.cpp)\n"
                                  "target_link_libraries(lumora_front PUBLIC lumora::net)\n"},
     "front links lumora::net, which its LAYOUT.md does not allow"),
    ("private header by a relative path",
     {"src/front/src/b.cpp": '#include "../../sitting/src/journal_format.h"\n'},
     "front: front/src/b.cpp includes ../../sitting/src/journal_format.h, a private header of "
     "sitting"),
    ("private header by its bare name",
     {"src/front/src/b.cpp": '#include "journal_format.h"\n'},
     "front: front/src/b.cpp includes journal_format.h, a private header of sitting"),
    ("library links beyond its note",
     {"src/sitting/CMakeLists.txt": "add_library(lumora_sitting a.cpp)\n"
                                    "target_link_libraries(lumora_sitting PRIVATE lumora::net "
                                    "lumora::runtime)\n"},
     "sitting links lumora::runtime, which its LAYOUT.md does not allow"),
    ("library without a note",
     {"src/other/CMakeLists.txt": "add_library(lumora_other a.cpp)\n"},
     "other: builds lumora_other but has no LAYOUT.md"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout


def main():
    failures = []
    code, out = run(CLEAN)
    if code != 0 or out:
        failures.append("clean tree: exit %d\n%s" % (code, out))
    for label, changes, line in CASES:
        code, out = run({**CLEAN, **changes})
        if code == 0 or line not in out.splitlines():
            failures.append("%s: exit %d, expected the line\n  %s\ngot\n%s" % (label, code, line,
                                                                             out))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
