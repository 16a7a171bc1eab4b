#!/usr/bin/python3
"""Fails when a source includes a header of a library its CMake target does not declare.

Every directory is on every include path, so the compiler would accept any
#include "dir/File.h"; this check enforces the layering instead. It reads the
CMake files reached through add_subdirectory from the top, and for every
target (library, program, test, fuzzer, benchmark) it follows the quoted
includes of its sources, through the tree's own headers, and requires each
header to belong to the target itself or to a library in its DEPS
(transitively), or to a unit the target compiles itself. A header belongs to the library that compiles its .cpp, else
to the first library defined in its folder or the nearest folder above.
Headers of a folder without a library may be included from that folder only.

Usage: check_layering.py TOP_OF_TREE
"""
import os
import re
import sys

TARGET_FUNCTIONS = ("nodrix_library", "nodrix_program", "nodrix_test", "nodrix_fuzzer",
                    "nodrix_benchmark")
KEYWORDS = ("SOURCES", "DEPS", "SEEDS", "PRIVATE", "PUBLIC", "INTERFACE")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


class Target:
    def __init__(self, name, kind, folder):
        self.name = name
        self.kind = kind
        self.folder = folder  # relative to the top, "" for the top itself
        self.sources = []     # relative to the top
        self.deps = []


def calls(text):
    """(function name, argument words) of each command in a CMake file."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", text):
        depth, pos = 1, match.end()
        while depth and pos < len(text):
            depth += {"(": 1, ")": -1}.get(text[pos], 0)
            pos += 1
        yield match.group(1), text[match.end():pos - 1].split()


def read_targets(top, folder, targets):
    path = os.path.join(top, folder, "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for function, words in calls(text):
        if function == "add_subdirectory" and words:
            read_targets(top, os.path.normpath(os.path.join(folder, words[0])), targets)
        elif function in TARGET_FUNCTIONS and words:
            target = Target(words[0], function, folder)
            targets[target.name] = target
            add_words(target, words[1:], folder)
        elif function == "target_sources" and words and words[0] in targets:
            add_words(targets[words[0]], ["SOURCES", *words[1:]], folder)


def add_words(target, words, folder):
    section = None
    for word in words:
        if word in KEYWORDS:
            section = word
        elif "${" in word or "$<" in word:
            continue  # generated files and generator expressions
        elif section == "SOURCES":
            target.sources.append(os.path.normpath(os.path.join(folder, word)))
        elif section == "DEPS":
            target.deps.append(word)


def allowed_libraries(target, targets):
    """The target and every library it reaches through DEPS."""
    seen, todo = {target.name}, list(target.deps)
    while todo:
        name = todo.pop()
        if name in targets and name not in seen:
            seen.add(name)
            todo.extend(targets[name].deps)
    return seen


class Owners:
    """Which library a header of the tree belongs to."""

    def __init__(self, targets):
        self.by_stem = {}
        self.by_folder = {}
        for target in targets.values():
            if target.kind != "nodrix_library":
                continue
            self.by_folder.setdefault(target.folder, target.name)
            for source in target.sources:
                self.by_stem.setdefault(os.path.splitext(source)[0], target.name)

    def owner(self, header):
        stem = os.path.splitext(header)[0]
        if stem in self.by_stem:
            return self.by_stem[stem]
        folder = os.path.dirname(header)
        while True:
            if folder in self.by_folder:
                return self.by_folder[folder]
            if not folder:
                return None
            folder = os.path.dirname(folder)


def tree_include(top, including, name, top_folders):
    """The included file relative to the top, or None when it is not the tree's."""
    if os.path.isfile(os.path.join(top, name)):
        return os.path.normpath(name)
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(top, beside)):
        return beside
    if name.split("/")[0] in top_folders:
        return os.path.normpath(name)  # generated at build time, under its folder's name
    return None


def check(top):
    targets = {}
    read_targets(top, "", targets)
    owners = Owners(targets)
    top_folders = {entry.name for entry in os.scandir(top) if entry.is_dir()}
    problems = {}  # (file, include, owner) -> the targets that do not declare the owner
    files_checked = set()
    for target in targets.values():
        allowed = allowed_libraries(target, targets)
        own_stems = {os.path.splitext(source)[0] for source in target.sources}
        todo, seen = list(target.sources), set(target.sources)
        while todo:
            current = todo.pop()
            path = os.path.join(top, current)
            if not os.path.isfile(path):
                continue
            files_checked.add(current)
            with open(path, encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            for name in includes:
                header = tree_include(top, current, name, top_folders)
                if header is None or header in seen:
                    continue
                seen.add(header)
                owner = owners.owner(header)
                if os.path.splitext(header)[0] in own_stems or owner in allowed or (
                        owner is None and os.path.dirname(header) == os.path.dirname(current)):
                    todo.append(header)
                else:
                    # Not followed further: its own includes are its library's business.
                    problems.setdefault((current, name, owner or "no library"),
                                        set()).add(target.name)
    return targets, files_checked, [
        f'{current}: includes "{name}" of {owner}, not declared by {", ".join(sorted(names))}'
        for (current, name, owner), names in sorted(problems.items())]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    targets, files, problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) outside the declared dependencies")
        return 1
    print(f"{len(targets)} targets, {len(files)} files: every include is declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
