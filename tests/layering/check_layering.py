#!/usr/bin/python3
"""Fails when a source reaches across the layers of the tree.

Every directory is on every include path, so the compiler would accept any
#include "dir/File.h"; this check enforces the layering instead. It reads the
CMake files reached through add_subdirectory from the top and reports:
- a target (library, program, test, fuzzer, benchmark) whose folder has no
  layer in LAYERS;
- a cycle of DEPS between the tree's targets;
- a DEPS edge to a library of a higher layer, or of another folder of the
  same layer; the test helpers of tests/support serve the tests of every
  layer and nothing else;
- a quoted include of a header of a higher layer, or of another folder of
  the same layer;
- a quoted include of a header of a library the target does not declare: it
  follows the quoted includes of the target's sources through the tree's own
  headers and requires each header to belong to the target itself or to a
  library in its DEPS (transitively), or to a unit the target compiles itself.
  A header belongs to the library that compiles its .cpp, else to the first
  library defined in its folder or the nearest folder above. Headers of a
  folder without a library may be included from that folder only;
- an #include <...> that is neither the C++ standard library nor allowed for
  that file by SYSTEM_HEADERS.

Usage: check_layering.py TOP_OF_TREE
"""
import os
import re
import sys

TARGET_FUNCTIONS = ("nodrix_library", "nodrix_program", "nodrix_test", "nodrix_fuzzer",
                    "nodrix_benchmark")
KEYWORDS = ("SOURCES", "DEPS", "SEEDS", "PRIVATE", "PUBLIC", "INTERFACE")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.MULTILINE)
TEST_KINDS = ("nodrix_test", "nodrix_fuzzer", "nodrix_benchmark")

# The layers, lowest first: folders of the tree (a folder stands for the
# folders below it too, unless they have an entry of their own). A target may
# use libraries of lower layers and of its own entry; the entries of one
# layer do not use each other.
LAYERS = [
    ["platform/os"],  # the few system calls the foundation needs; depends on nothing
    ["foundation"],
    ["tests/support"],  # test helpers: for the tests of every layer (see TEST_HELPERS)
    ["net", "mqtt"],  # the one libcurl transfer; the one libmosquitto link
    ["platform"],
    ["sql"],  # the data-access layer of the database-backed stores, and its SQLite driver
    ["config", "users"],
    ["switch", "webserver"],
    ["desktop", "mail", "twitter", "peers"],
    ["webapp"],
    ["service", "helper", "tools", "bench"],
]
# Libraries here are for tests only, and every test may use them.
TEST_HELPERS = "tests/support"

# Headers from outside the tree, first matching row wins: which headers, and
# where they may be included. A place is a target's name, a file, a folder
# ending in "/", or TESTS: files only tests reach (the sources of tests,
# fuzzers, benchmarks and *test_support libraries, and headers only they
# include). The C++ standard library (STANDARD_HEADERS) may be used anywhere.
TESTS = "tests"
SYSTEM_HEADERS = [
    (r"microhttpd\.h", ["webserver/HttpListener.cpp"]),
    (r"mosquitto\.h|mqtt_protocol\.h", ["mqtt/MqttClient.cpp"]),
    (r"sqlite3\.h", ["sql/SqliteDataSource.cpp"]),
    (r"curl/.*", ["net", TESTS]),  # tests may set what a transfer offers (TLS versions)
    (r"openssl/.*", ["foundation_crypt", "net", "twitter", TESTS]),
    (r"zlib\.h", ["webserver", TESTS]),
    (r"systemd/.*", ["platform", "platform_test_support", "helper_test"]),
    (r"Q[A-Za-z]+|X11/.*", ["helper/"]),
    (r"(gtest|gmock|benchmark)/.*", [TESTS]),
    (r"nlohmann/.*", ["foundation_bench"]),  # the JSON benchmark's reference
    (r"cxxabi\.h", ["foundation_runtime"]),  # the compiler's names of exception types
    # POSIX, Linux and the compiler's other C headers: only behind platform/.
    (r".*\.h", ["platform/", TESTS]),
]
STANDARD_HEADERS = set("""
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution filesystem format forward_list fstream functional future
    initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
    memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
    stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version
""".split())


class Target:
    def __init__(self, name, kind, folder):
        self.name = name
        self.kind = kind
        self.folder = folder  # relative to the top, "" for the top itself
        self.sources = []     # relative to the top
        self.deps = []

    def for_tests(self):
        return self.kind in TEST_KINDS or self.name.endswith("test_support")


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


def layer_of(path, layers):
    """(layer number, entry) of the longest entry of layers holding path, or None."""
    found = None
    for number, entries in enumerate(layers):
        for entry in entries:
            if (path == entry or path.startswith(entry + "/")) and (
                    found is None or len(entry) > len(found[1])):
                found = (number, entry)
    return found


def reaches_across(user, used):
    """Whether something at layer user may not use something at layer used."""
    return used[1] != user[1] and used[0] >= user[0]


def include_across(user_layer, used_layer, target):
    """Why a file at user_layer, reached from target, may not include one at used_layer."""
    if user_layer is None or used_layer is None:
        return None
    if used_layer[1] == TEST_HELPERS:
        return None if target.for_tests() else "a test helper"
    if reaches_across(user_layer, used_layer):
        return "a library of a layer above or beside it"
    return None


def cycles(targets):
    """Each DEPS cycle between the tree's targets, once, as its names in order."""
    found, state = [], {}  # state: 1 while on the path, 2 when done

    def visit(name, path):
        state[name] = 1
        for dep in targets[name].deps:
            if dep not in targets:
                continue
            if state.get(dep) == 1:
                found.append(path[path.index(dep):] + [dep])
            elif dep not in state:
                visit(dep, path + [dep])
        state[name] = 2

    for name in sorted(targets):
        if name not in state:
            visit(name, [name])
    return found


def layer_problems(targets, layers):
    problems = [f"DEPS cycle: {' -> '.join(cycle)}" for cycle in cycles(targets)]
    for target in sorted(targets.values(), key=lambda t: t.name):
        layer = layer_of(target.folder, layers)
        if layer is None:
            problems.append(f"{target.folder or '.'}: {target.name} is in no layer of LAYERS")
            continue
        for dep in target.deps:
            used = targets.get(dep)
            if used is None or used.kind != "nodrix_library":
                continue
            used_layer = layer_of(used.folder, layers)
            if used_layer is None:
                continue
            if used_layer[1] == TEST_HELPERS:
                if not target.for_tests():
                    problems.append(f"{target.name} depends on {dep}, a test helper")
            elif reaches_across(layer, used_layer):
                problems.append(f"{target.name} ({layer[1]}) depends on {dep} ({used_layer[1]}), "
                                "not of a lower layer")
    return problems


def place_holds(place, current, homes, for_tests):
    if place == TESTS:
        return for_tests
    if place.endswith("/"):
        return current.startswith(place)
    return place == current or place in homes


def system_header_problems(current, text, homes, for_tests, system_headers):
    problems = []
    for name in SYSTEM_INCLUDE.findall(text):
        if name in STANDARD_HEADERS:
            continue
        places = next((places for pattern, places in system_headers
                       if re.fullmatch(pattern, name)), [])
        if not any(place_holds(place, current, homes, for_tests) for place in places):
            problems.append(f"{current}: includes <{name}>, not allowed for "
                            f"{', '.join(sorted(homes)) or 'no target'}")
    return problems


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


def check(top, layers=LAYERS, system_headers=SYSTEM_HEADERS):
    targets = {}
    read_targets(top, "", targets)
    owners = Owners(targets)
    compiled_by = {}  # stem -> the targets that compile it
    for target in targets.values():
        for source in target.sources:
            compiled_by.setdefault(os.path.splitext(source)[0], set()).add(target.name)
    top_folders = {entry.name for entry in os.scandir(top) if entry.is_dir()}
    problems = {}  # (file, include, owner) -> the targets that do not declare the owner
    across = {}  # (file, include, owner) -> why it may not be included
    reached_by = {}  # file -> the targets whose sources reach it
    for target in targets.values():
        allowed = allowed_libraries(target, targets)
        own_stems = {os.path.splitext(source)[0] for source in target.sources}
        todo, seen = list(target.sources), set(target.sources)
        while todo:
            current = todo.pop()
            path = os.path.join(top, current)
            if not os.path.isfile(path):
                continue
            reached_by.setdefault(current, set()).add(target)
            with open(path, encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            user_layer = layer_of(current, layers)
            for name in includes:
                header = tree_include(top, current, name, top_folders)
                if header is None or header in seen:
                    continue
                seen.add(header)
                owner = owners.owner(header)
                reason = include_across(user_layer, layer_of(header, layers), target)
                if reason:
                    across[(current, name, owner or "no library")] = reason
                elif os.path.splitext(header)[0] in own_stems or owner in allowed or (
                        owner is None and os.path.dirname(header) == os.path.dirname(current)):
                    todo.append(header)
                else:
                    # Not followed further: its own includes are its library's business.
                    problems.setdefault((current, name, owner or "no library"),
                                        set()).add(target.name)
    report = layer_problems(targets, layers)
    report += [f'{current}: includes "{name}" of {owner}, {reason}'
               for (current, name, owner), reason in sorted(across.items())]
    report += [
        f'{current}: includes "{name}" of {owner}, not declared by {", ".join(sorted(names))}'
        for (current, name, owner), names in sorted(problems.items())
        if (current, name, owner) not in across]
    for current in sorted(reached_by):
        homes = compiled_by.get(os.path.splitext(current)[0], set())
        if not current.endswith(".cpp"):
            homes = homes | {owners.owner(current)} - {None}
        with open(os.path.join(top, current), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for_tests = all(target.for_tests() for target in reached_by[current])
        report += system_header_problems(current, text, homes, for_tests, system_headers)
    return targets, set(reached_by), report


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    targets, files, problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the layering")
        return 1
    print(f"{len(targets)} targets, {len(files)} files: the layers and every include hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
