#!/usr/bin/python3
"""tools/check-layering over small scratch trees: a tree that keeps to its
layout table passes, and each kind of fault is reported on a line of its own."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parent.parent / "check-layering"

README = """# Scratch

## Layout

Read bottom-up: each folder uses only those above it in this table.

| folder | what it holds |
|---|---|
| `base/` | the bottom |
| `core/` | uses base |
| `top/` | uses core and base |
| `testsupport/` | what tests share |

## More

| `later/` | a table outside the layout section is not read |
"""

# A tree that keeps to the table: includes down the rows, a test of its own
# folder, the test tooling, a helper of an upper row's tests, a header found
# beside the file and a system header that is not followed.
GOOD = {
    "README.md": README,
    "CMakeLists.txt": "add_subdirectory(base)\n",
    "base/CMakeLists.txt":
        "target_include_directories(b PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "base/base.h": "#pragma once\n#include <vector>\n",
    "core/CMakeLists.txt": "target_include_directories(c\n  PUBLIC include\n  PRIVATE .)\n",
    "core/include/core.h": '#pragma once\n#include "base.h"\n',
    "core/core.cpp": '#include "core.h"\n#include "core_own.h"\n',
    "core/core_own.h": "#pragma once\n",
    "core/tests/CMakeLists.txt":
        "target_include_directories(ct PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "core/tests/core_fake.h": '#pragma once\n#include "core.h"\n',
    "top/top.cpp": '#include "core.h"\n#include "base.h"\n#include "generated.moc"\n',
    "top/tests/top_test.cpp":
        '#include "top_helper.h"\n#include "core_fake.h"\n#include "wait.h"\n',
    "top/tests/top_helper.h": "#pragma once\n",
    "testsupport/CMakeLists.txt":
        "target_include_directories(t PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "testsupport/wait.h": '#pragma once\n#include "core.h"\n',
    "tools/script.py": "print('no C++ here')\n",
}

# Files added to (or replacing) the good tree, and the fault lines they give.
BAD_CASES = [
    ("an include up the table",
     {"base/base.cpp": '#include "base.h"\n\n#include "core.h"\n'},
     ["base/base.cpp:3: includes core/include/core.h, but base/ may not use core/",
      "circle between folders: base/ -> core/ -> base/"]),
    ("a circle through a test helper",
     {"base/base.cpp": '#include "core_fake.h"\n'},
     ["base/base.cpp:1: includes core/tests/core_fake.h, but base/ may not use core/tests/",
      "circle between folders: base/ -> core/tests/ -> core/ -> base/"]),
    ("a test using the test helpers of a row below",
     {"core/tests/core_test.cpp": '#include "top_helper.h"\n',
      "top/tests/CMakeLists.txt":
          "target_include_directories(tt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n"},
     ["core/tests/core_test.cpp:1: includes top/tests/top_helper.h, "
      "but core/tests/ may not use top/tests/",
      "circle between folders: core/tests/ -> top/tests/ -> core/tests/"]),
    ("the test tooling used by a source that is no test",
     {"top/top.cpp": '#include "wait.h"\n'},
     ["top/top.cpp:1: includes testsupport/wait.h, but top/ may not use testsupport/"]),
    ("a folder without a row",
     {"later/later.cpp": '#include "base.h"\n'},
     ["later/: C++ sources in a folder with no row in the README's layout table"]),
    ("a name two include folders hold",
     {"base/twin.h": "#pragma once\n", "testsupport/twin.h": "#pragma once\n",
      "top/top.cpp": '#include "twin.h"\n'},
     ['top/top.cpp:1: "twin.h" names base/twin.h and testsupport/twin.h']),
]


def run_checker(files):
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECKER), str(root)],
                              capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


class CheckLayering(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_table_passes(self):
        status, lines, errors = run_checker(GOOD)
        self.assertEqual((status, errors), (0, ""))
        # base.h twice, core.h three times, core_own.h, core_fake.h, top_helper.h,
        # wait.h: the system header and the generated one are not followed.
        self.assertEqual(lines, ["layering: 10 includes follow the layout table, no circle"])

    def test_each_fault_is_one_line(self):
        for name, extra, expected in BAD_CASES:
            with self.subTest(name):
                status, lines, errors = run_checker({**GOOD, **extra})
                self.assertEqual(errors, "")
                self.assertEqual(status, 1)
                self.assertEqual(sorted(lines), sorted(expected))

    def test_a_readme_without_a_layout_table_fails(self):
        status, lines, _ = run_checker({**GOOD, "README.md": "# Scratch\n"})
        self.assertEqual((status, lines),
                         (1, ["README.md: no layout table under '## Layout'"]))


if __name__ == "__main__":
    unittest.main()
