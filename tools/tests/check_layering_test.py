#!/usr/bin/python3
"""tools/check-layering over small scratch trees: a tree that keeps to its
layout table (includes, links and platform files' names) passes, and each
kind of fault is reported on a line of its own."""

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

# The bottom row's build: a file for every system, one per platform in one
# if(WIN32) block, and one more Linux file behind a condition of two parts.
BASE_CMAKE = """add_library(b STATIC clock.cpp)
target_include_directories(b PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
if(WIN32)
  target_sources(b PRIVATE clock_win.cpp)
else()
  target_sources(b PRIVATE
    clock_unix.cpp
  )
endif()
if(BUILD_TESTING AND NOT WIN32)
  target_sources(b PRIVATE sleep_linux.cpp)
endif()
"""

# The middle row's: a link down the table, a system library, and the D-Bus
# file with its stand-in.
CORE_CMAKE = """add_library(c STATIC core.cpp)
target_include_directories(c
  PUBLIC include
  PRIVATE .)
target_link_libraries(c PUBLIC b Qt6::Core $<$<BOOL:${WIN32}>:ws2_32>)
if(WIN32)
  # Windows' own way, and not a word of D-Bus.
elseif(QVG_WITH_DBUS)
  target_sources(c PRIVATE bus_dbus.cpp)
else()
  target_sources(c PRIVATE bus_none.cpp)
endif()
"""

# The top row's: links to both rows below, and a file built on both systems
# although each names it in its own branch.
TOP_CMAKE = """add_executable(top top.cpp)
target_link_libraries(top PRIVATE c b)
if(WIN32)
  target_sources(top PRIVATE hand.cpp)
else()
  target_sources(top PRIVATE hand.cpp)
endif()
"""

# A tree that keeps to the table: includes down the rows, a test of its own
# folder, the test tooling, a helper of an upper row's tests, a header found
# beside the file and a system header that is not followed; links down the
# rows and from a test to its folder and the test tooling; platform files
# named after their branches, and a test built on one system alone, which
# is named after what it tests.
GOOD = {
    "README.md": README,
    "CMakeLists.txt": "add_subdirectory(base)\nadd_library(qvg_common_cfg INTERFACE)\n",
    "base/CMakeLists.txt": BASE_CMAKE,
    "base/clock.cpp": "",
    "base/clock_win.cpp": "",
    "base/clock_unix.cpp": "",
    "base/sleep_linux.cpp": "",
    "base/base.h": "#pragma once\n#include <vector>\n",
    "core/CMakeLists.txt": CORE_CMAKE,
    "core/bus_dbus.cpp": "",
    "core/bus_none.cpp": "",
    "core/include/core.h": '#pragma once\n#include "base.h"\n',
    "core/core.cpp": '#include "core.h"\n#include "core_own.h"\n',
    "core/core_own.h": "#pragma once\n",
    "core/tests/CMakeLists.txt":
        "target_include_directories(ct PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n"
        "qvg_add_test(core_test SOURCES core_test.cpp LIBS c t GUI)\n"
        "if(WIN32)\n  target_sources(core_test PRIVATE wide_text_test.cpp)\nendif()\n",
    "core/tests/core_test.cpp": "",
    "core/tests/wide_text_test.cpp": "",
    "top/CMakeLists.txt": TOP_CMAKE,
    "top/hand.cpp": "",
    "core/tests/core_fake.h": '#pragma once\n#include "core.h"\n',
    "top/top.cpp": '#include "core.h"\n#include "base.h"\n#include "generated.moc"\n',
    "top/tests/top_test.cpp":
        '#include "top_helper.h"\n#include "core_fake.h"\n#include "wait.h"\n',
    "top/tests/top_helper.h": "#pragma once\n",
    "testsupport/CMakeLists.txt":
        "add_library(t STATIC)\ntarget_include_directories(t PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n"
        "target_link_libraries(t PUBLIC c qvg_common_cfg)\n",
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
    ("a link up the table",
     {"base/CMakeLists.txt": BASE_CMAKE + "target_link_libraries(b\n  PRIVATE\n    c)\n"},
     ["base/CMakeLists.txt:13: b links c, but base/ may not use core/",
      "circle of links between folders: base/ -> core/ -> base/"]),
    ("the test tooling linked by a target that is no test",
     {"top/CMakeLists.txt": TOP_CMAKE + "target_link_libraries(top PRIVATE t)\n"},
     ["top/CMakeLists.txt:8: top links t, but top/ may not use testsupport/"]),
    ("a test linking the folder below the table's tests",
     {"base/tests/CMakeLists.txt": "qvg_add_test(base_test SOURCES base_test.cpp LIBS b c)\n",
      "base/tests/base_test.cpp": ""},
     ["base/tests/CMakeLists.txt:1: base_test links c, but base/tests/ may not use core/"]),
    ("a Windows file named as for every system",
     {"base/CMakeLists.txt": BASE_CMAKE.replace("clock_win.cpp", "clock_alt.cpp"),
      "base/clock_alt.cpp": ""},
     ["base/CMakeLists.txt:4: base/clock_alt.cpp is built only where WIN32 is on, "
      "so its name ends in _win"]),
    ("a Linux file named as for every system",
     {"base/CMakeLists.txt": BASE_CMAKE.replace("clock_unix.cpp", "clock_posix.cpp"),
      "base/clock_posix.cpp": ""},
     ["base/CMakeLists.txt:6: base/clock_posix.cpp is built only where WIN32 is off, "
      "so its name ends in _unix or _linux"]),
    ("a D-Bus file named after the system instead",
     {"core/CMakeLists.txt": CORE_CMAKE.replace("bus_dbus.cpp", "bus_unix.cpp"),
      "core/bus_unix.cpp": ""},
     ["core/CMakeLists.txt:9: core/bus_unix.cpp is built only where QVG_WITH_DBUS is on, "
      "so its name ends in _dbus"]),
    ("a D-Bus file named as for every system",
     {"core/CMakeLists.txt": CORE_CMAKE.replace("bus_dbus.cpp", "bus.cpp"),
      "core/bus.cpp": ""},
     ["core/CMakeLists.txt:9: core/bus.cpp is built only where QVG_WITH_DBUS is on, "
      "so its name ends in _dbus"]),
    ("a Windows file built on every system",
     {"top/CMakeLists.txt": TOP_CMAKE + "target_sources(top PRIVATE\n  extra_win.cpp)\n",
      "top/extra_win.cpp": ""},
     ["top/CMakeLists.txt:8: top/extra_win.cpp is named _win but is built outside if(WIN32)"]),
    ("a Linux file in the Windows branch",
     {"base/CMakeLists.txt": BASE_CMAKE.replace("clock_win.cpp", "clock_win.cpp sleep_linux.cpp")},
     ["base/CMakeLists.txt:4: base/sleep_linux.cpp is named _linux but is built outside "
      "a branch without WIN32"]),
    ("a stand-in built with D-Bus",
     {"core/CMakeLists.txt": CORE_CMAKE.replace("bus_dbus.cpp", "bus_dbus.cpp bus_none.cpp")},
     ["core/CMakeLists.txt:9: core/bus_none.cpp is named _none but is built outside "
      "a branch without QVG_WITH_DBUS"]),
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
        # Links: c to b, the test to c and t, top to c and b, t to c; Qt's,
        # the system's and the top folder's target are not followed.
        # Platform files: the two clocks, the Linux sleep, the bus and its
        # stand-in; the test built on Windows alone is not one.
        self.assertEqual(lines, ["layering: 10 includes and 6 links follow the layout table, no circle; "
                                 "5 platform files named after their branch"])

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
