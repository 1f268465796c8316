#!/usr/bin/env python3
"""Checks the layout of the libraries against the note in each library's folder (LAYOUT.md).

Each folder under src/ that builds a library target carries a LAYOUT.md: its job, and two lines
that say what it may use:
    May link: lumora::common lumora::archive
    May include: common archive
"May link" lists the lumora targets its CMakeLists.txt may link; "May include" lists the source
folders (relative to src/) whose public headers its own sources may include. A folder's own
headers are always allowed. A front end's note adds a third line, what it must never use, so
that widening its note cannot let it through either:
    Never uses: server/net lumora::server_net
The check fails when a folder links or includes beyond its note or uses what it never may,
when a noted folder includes another folder's private header (one under its src/, by a
relative path or by the bare name another include directory would find), or when a library
folder has no note.

Usage: check_layout.py SOURCE_DIR [--report]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"(lumora/[^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINKS = re.compile(r"target_link_libraries\((\w+)(.*?)\)", re.S)
LIBRARY = re.compile(r"^\s*add_library\((\w+)\s+(?!ALIAS)", re.M)


def note_line(text, label):
    for line in text.splitlines():
        if line.startswith(label + ":"):
            return line[len(label) + 1:].split()
    return None


def private_includes(source, folder, folders):
    """The quoted includes of `source` that name a header under another folder's src/."""
    found = []
    text = source.read_text(encoding="utf-8", errors="replace")
    for name in ANY_INCLUDE.findall(text):
        if name.startswith("lumora/"):
            continue
        beside = (source.parent / name).resolve()
        if beside.exists():
            home = max((f for f in folders if f.resolve() in beside.parents),
                       key=lambda f: len(f.parts), default=None)
            if home is not None and home != folder and (home / "src").resolve() in beside.parents:
                found.append((name, home))
            continue
        if (folder / "src" / name).exists() or (folder / "include" / name).exists():
            continue
        for other in folders:
            if other != folder and (other / "src" / name).exists():
                found.append((name, other))
                break
    return found


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    report = "--report" in sys.argv
    folders = [p.parent for p in sorted(src.rglob("CMakeLists.txt"))]
    # Which folder's include/ holds each public header.
    owner = {}
    for folder in folders:
        for header in (folder / "include").rglob("*.h"):
            owner[header.relative_to(folder / "include").as_posix()] = folder
    # Each source belongs to the nearest folder above it that has a CMakeLists.txt.
    sources = {folder: [] for folder in folders}
    for source in sorted(list(src.rglob("*.cpp")) + list(src.rglob("*.h"))):
        home = max((f for f in folders if f in source.parents), key=lambda f: len(f.parts),
                   default=None)
        if home is not None:
            sources[home].append(source)
    problems = []
    for folder in folders:
        cmake = (folder / "CMakeLists.txt").read_text(encoding="utf-8")
        name = folder.relative_to(src).as_posix()
        linked = set()
        for _, body in LINKS.findall(cmake):
            linked.update(re.findall(r"lumora::\w+", body))
        included = set()
        for source in sources[folder]:
            for header in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                home = owner.get(header)
                if home is not None and home != folder:
                    included.add((home.relative_to(src).as_posix(), header, source))
        if report:
            print("%s\n  links: %s\n  includes: %s" % (
                name, " ".join(sorted(linked)), " ".join(sorted({i[0] for i in included}))))
        note_file = folder / "LAYOUT.md"
        libraries = LIBRARY.findall(cmake)
        if not note_file.exists():
            if libraries:
                problems.append("%s: builds %s but has no LAYOUT.md" % (name, ", ".join(libraries)))
            continue
        note = note_file.read_text(encoding="utf-8")
        may_link = note_line(note, "May link")
        may_include = note_line(note, "May include")
        if may_link is None or may_include is None:
            problems.append('%s/LAYOUT.md: no "May link:" or "May include:" line' % name)
            continue
        never = set(note_line(note, "Never uses") or [])
        for allowed in sorted(never & (set(may_link) | set(may_include))):
            problems.append("%s/LAYOUT.md allows %s, which it never uses" % (name, allowed))
        for target in sorted(linked - set(may_link)):
            problems.append("%s links %s, which its LAYOUT.md does not allow" % (name, target))
        for target in sorted(linked & never):
            problems.append("%s links %s, which it never uses" % (name, target))
        for home, header, source in sorted(included):
            if home not in may_include or home in never:
                problems.append("%s: %s includes %s (from %s), which its LAYOUT.md does not allow"
                                % (name, source.relative_to(src).as_posix(), header, home))
        for source in sources[folder]:
            for header, home in private_includes(source, folder, folders):
                problems.append("%s: %s includes %s, a private header of %s"
                                % (name, source.relative_to(src).as_posix(), header,
                                   home.relative_to(src).as_posix()))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
