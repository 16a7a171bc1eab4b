"""The layering check on small trees of its own: what it accepts and what it reports."""
import os
import shutil
import tempfile
import unittest

from check_layering import check

# A tree of three libraries, low <- mid <- high, with a test of high.
GOOD_TREE = {
    "CMakeLists.txt": "add_subdirectory(low)\nadd_subdirectory(mid)\nadd_subdirectory(high)\n",
    "low/CMakeLists.txt": "nodrix_library(low SOURCES Low.cpp)\n",
    "low/Low.h": "#pragma once\n#include <string>\n",
    "low/Low.cpp": '#include "low/Low.h"\n',
    "mid/CMakeLists.txt": "nodrix_library(mid\n  SOURCES Mid.cpp\n  DEPS low Threads::Threads)\n",
    "mid/Mid.h": '#pragma once\n#include "low/Low.h"\n',
    "mid/Mid.cpp": '#include "mid/Mid.h"\n',
    "high/CMakeLists.txt": ("nodrix_library(high SOURCES High.cpp DEPS mid)  # low comes with mid\n"
                            "nodrix_test(high_test SOURCES High_test.cpp DEPS high GTest::gmock)\n"),
    "high/High.h": '#pragma once\n#include "mid/Mid.h"\n',
    "high/High.cpp": '#include "high/High.h"\n#include "low/Low.h"\n',
    "high/High_test.cpp": '#include "high/High.h"\n#include "high/HighTestSupport.h"\n',
    "high/HighTestSupport.h": '#pragma once\n#include "low/Low.h"\n',
}


class CheckLayeringTest(unittest.TestCase):
    def check_tree(self, files):
        top = tempfile.mkdtemp(prefix="nodrix-layering-")
        self.addCleanup(shutil.rmtree, top, True)
        for name, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(top, name), "w", encoding="utf-8") as f:
                f.write(text)
        return check(top)[2]

    def test_declared_and_transitive_includes_pass(self):
        self.assertEqual(self.check_tree(GOOD_TREE), [])

    def test_undeclared_includes_are_reported(self):
        cases = [
            ("an include upward",
             {"low/Low.cpp": '#include "low/Low.h"\n#include "mid/Mid.h"\n'},
             ['low/Low.cpp: includes "mid/Mid.h" of mid, not declared by low']),
            ("through a header of the library",
             {"mid/Mid.h": '#pragma once\n#include "high/High.h"\n'},
             ['mid/Mid.h: includes "high/High.h" of high, not declared by mid']),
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
        for description, changes, expected in cases:
            with self.subTest(description):
                self.assertEqual(self.check_tree({**GOOD_TREE, **changes}), expected)


if __name__ == "__main__":
    unittest.main()
