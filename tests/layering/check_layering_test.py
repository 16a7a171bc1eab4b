"""The layering check on small trees of its own: what it accepts and what it reports."""
import os
import shutil
import tempfile
import unittest

from check_layering import TESTS, check

# The layers of the small trees, lowest first: low/os holds the system calls.
LAYERS = [["low"], ["tests/support"], ["mid"], ["high", "side"], ["webapp"]]
SYSTEM_HEADERS = [
    (r"microhttpd\.h", ["mid/Mid.cpp"]),
    (r"zlib\.h", ["mid"]),
    (r"gtest/.*", [TESTS]),
    (r".*\.h", ["low/os/", TESTS]),
]

# A tree of libraries, low <- mid <- high and side, with tests of low and
# high and a test helper.
GOOD_TREE = {
    "CMakeLists.txt": ("add_subdirectory(low)\nadd_subdirectory(tests/support)\n"
                       "add_subdirectory(mid)\nadd_subdirectory(high)\nadd_subdirectory(side)\n"),
    "low/CMakeLists.txt": ("nodrix_library(low SOURCES Low.cpp os/Files.cpp)\n"
                           "nodrix_test(low_test SOURCES Low_test.cpp DEPS low test_support)\n"),
    "low/Low.h": "#pragma once\n#include <string>\n",
    "low/Low.cpp": '#include "low/Low.h"\n#include "low/os/Files.h"\n',
    "low/Low_test.cpp": ('#include "low/Low.h"\n#include "tests/support/Support.h"\n'
                         "#include <gtest/gtest.h>\n#include <sys/wait.h>\n"),
    "low/os/Files.h": "#pragma once\n#include <cstdio>\n",
    "low/os/Files.cpp": '#include "low/os/Files.h"\n#include <fcntl.h>\n#include <unistd.h>\n',
    "tests/support/CMakeLists.txt": "nodrix_library(test_support SOURCES Support.cpp DEPS low)\n",
    "tests/support/Support.h": "#pragma once\n#include <unistd.h>\n",
    "tests/support/Support.cpp": '#include "tests/support/Support.h"\n#include <signal.h>\n',
    "mid/CMakeLists.txt": "nodrix_library(mid\n  SOURCES Mid.cpp\n  DEPS low Threads::Threads)\n",
    "mid/Mid.h": '#pragma once\n#include "low/Low.h"\n',
    "mid/Mid.cpp": '#include "mid/Mid.h"\n#include <microhttpd.h>\n#include <zlib.h>\n',
    "high/CMakeLists.txt": ("nodrix_library(high SOURCES High.cpp DEPS mid)  # low comes with mid\n"
                            "nodrix_test(high_test SOURCES High_test.cpp DEPS high GTest::gmock)\n"),
    "high/High.h": '#pragma once\n#include "mid/Mid.h"\n',
    "high/High.cpp": '#include "high/High.h"\n#include "low/Low.h"\n',
    "high/High_test.cpp": '#include "high/High.h"\n#include "high/HighTestSupport.h"\n',
    "high/HighTestSupport.h": '#pragma once\n#include "low/Low.h"\n#include <poll.h>\n',
    "side/CMakeLists.txt": "nodrix_library(side SOURCES Side.cpp DEPS low)\n",
    "side/Side.h": "#pragma once\n",
    "side/Side.cpp": '#include "side/Side.h"\n#include "low/Low.h"\n',
}


class CheckLayeringTest(unittest.TestCase):
    def check_tree(self, files):
        top = tempfile.mkdtemp(prefix="nodrix-layering-")
        self.addCleanup(shutil.rmtree, top, True)
        for name, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(top, name), "w", encoding="utf-8") as f:
                f.write(text)
        return check(top, LAYERS, SYSTEM_HEADERS)[2]

    def test_declared_includes_and_allowed_system_headers_pass(self):
        self.assertEqual(self.check_tree(GOOD_TREE), [])

    def test_undeclared_includes_are_reported(self):
        cases = [
            ("a dependency left out",
             {"high/CMakeLists.txt": "nodrix_library(high SOURCES High.cpp)\n"},
             ['high/High.cpp: includes "low/Low.h" of low, not declared by high',
              'high/High.h: includes "mid/Mid.h" of mid, not declared by high']),
            ("a new folder, found through add_subdirectory",
             {"CMakeLists.txt": GOOD_TREE["CMakeLists.txt"] + "add_subdirectory(webapp)\n",
              "webapp/CMakeLists.txt": "nodrix_library(webapp SOURCES App.cpp DEPS mid)\n",
              "webapp/App.cpp": '#include "high/High.h"\n'},
             ['webapp/App.cpp: includes "high/High.h" of high, not declared by webapp']),
            ("a header of a folder without a library",
             {"loose/Loose.h": "#pragma once\n",
              "low/Low.cpp": '#include "low/Low.h"\n#include "loose/Loose.h"\n'},
             ['low/Low.cpp: includes "loose/Loose.h" of no library, not declared by low']),
        ]
        self.check_cases(cases)

    def test_reaching_across_the_layers_is_reported(self):
        cases = [
            ("a DEPS cycle",
             {"mid/CMakeLists.txt": "nodrix_library(mid SOURCES Mid.cpp DEPS low high)\n"},
             ["DEPS cycle: high -> mid -> high",
              "mid (mid) depends on high (high), not of a lower layer"]),
            ("a DEPS edge upward",
             {"mid/CMakeLists.txt": "nodrix_library(mid SOURCES Mid.cpp DEPS low side)\n"},
             ["mid (mid) depends on side (side), not of a lower layer"]),
            ("a DEPS edge to another folder of the same layer",
             {"high/CMakeLists.txt": "nodrix_library(high SOURCES High.cpp DEPS mid side)\n"},
             ["high (high) depends on side (side), not of a lower layer"]),
            ("a test helper in a library",
             {"side/CMakeLists.txt": "nodrix_library(side SOURCES Side.cpp DEPS low test_support)\n"},
             ["side depends on test_support, a test helper"]),
            ("a folder without a layer",
             {"CMakeLists.txt": GOOD_TREE["CMakeLists.txt"] + "add_subdirectory(extra)\n",
              "extra/CMakeLists.txt": "nodrix_library(extra SOURCES Extra.cpp DEPS low)\n",
              "extra/Extra.cpp": '#include "low/Low.h"\n'},
             ["extra: extra is in no layer of LAYERS"]),
            ("an include upward, declared or not",
             {"low/Low.cpp": '#include "low/Low.h"\n#include "mid/Mid.h"\n',
              "mid/Mid.h": '#pragma once\n#include "high/High.h"\n'},
             ['low/Low.cpp: includes "mid/Mid.h" of mid, a library of a layer above or beside it',
              'mid/Mid.h: includes "high/High.h" of high, a library of a layer above or beside it']),
            ("an include of a test helper outside the tests",
             {"high/High.cpp": '#include "high/High.h"\n#include "tests/support/Support.h"\n'},
             ['high/High.cpp: includes "tests/support/Support.h" of test_support, a test helper']),
            ("an include beside",
             {"high/High.cpp": '#include "high/High.h"\n#include "side/Side.h"\n'},
             ['high/High.cpp: includes "side/Side.h" of side, a library of a layer above or beside it']),
        ]
        self.check_cases(cases)

    def test_system_headers_outside_their_places_are_reported(self):
        cases = [
            ("a system call header outside the system layer",
             {"mid/Mid.cpp": '#include "mid/Mid.h"\n#include <unistd.h>\n'},
             ["mid/Mid.cpp: includes <unistd.h>, not allowed for mid"]),
            ("a system header in a public header of a library",
             {"low/Low.h": "#pragma once\n#include <sys/stat.h>\n"},
             ["low/Low.h: includes <sys/stat.h>, not allowed for low"]),
            ("a library's header in another library",
             {"high/High.cpp": '#include "high/High.h"\n#include <zlib.h>\n'},
             ["high/High.cpp: includes <zlib.h>, not allowed for high"]),
            ("a header allowed in one file only, in another",
             {"mid/Mid.h": '#pragma once\n#include "low/Low.h"\n#include <microhttpd.h>\n'},
             ["mid/Mid.h: includes <microhttpd.h>, not allowed for mid"]),
            ("a header without a row",
             {"side/Side.cpp": '#include "side/Side.h"\n#include <QWidget>\n'},
             ["side/Side.cpp: includes <QWidget>, not allowed for side"]),
            ("a test header outside the tests",
             {"side/Side.h": "#pragma once\n#include <gtest/gtest.h>\n"},
             ["side/Side.h: includes <gtest/gtest.h>, not allowed for side"]),
        ]
        self.check_cases(cases)

    def check_cases(self, cases):
        for description, changes, expected in cases:
            with self.subTest(description):
                self.assertEqual(self.check_tree({**GOOD_TREE, **changes}), expected)


if __name__ == "__main__":
    unittest.main()
