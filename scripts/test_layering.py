#!/usr/bin/env python3
"""The layering check against small trees with one known fault each, so that a check which
stopped seeing includes would fail here instead of passing the real tree."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

# Files every tree has: one header per layer that the cases include.
BASE = {
    "model/Data.h": "#pragma once\n",
    "link/Pack.h": '#pragma once\n#include "model/Data.h"\n',
    "link/Port.h": "#pragma once\n#include <QObject>\n",
    "device/Main.h": '#pragma once\n#include "link/Pack.h"\n',
    "app/Window.h": "#pragma once\n#include <QWidget>\n",
}


class LayeringCheck(unittest.TestCase):
    def run_check(self, files, qt_free=()):
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            for name, text in {**BASE, **files}.items():
                path = os.path.join(src, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(text)
            violations, _ = layering.check(src, [os.path.join(src, f) for f in qt_free])
            return [str(v) for v in violations]

    def test_the_base_tree_keeps_its_layers(self):
        self.assertEqual(self.run_check({}), [])

    def test_a_faulty_include_is_named_with_its_file_line_and_edge(self):
        cases = [
            ("an upward include", {"model/Data.cpp": '#include "model/Data.h"\n#include "device/Main.h"\n'},
             'src/model/Data.cpp:2: model -> device ("device/Main.h") is not allowed'),
            ("a sideways include", {"link/Pack.cpp": '#include "app/Window.h"\n'},
             'src/link/Pack.cpp:1: link -> app ("app/Window.h") is not allowed'),
            ("a path climbing out of the folder", {"model/Data.cpp": '#include "../device/Main.h"\n'},
             'src/model/Data.cpp:1: model -> device ("../device/Main.h") is not allowed'),
            ("a header of ours in angle brackets", {"model/Data.cpp": "#include <device/Main.h>\n"},
             'src/model/Data.cpp:1: model -> device ("device/Main.h") is not allowed'),
            ("a spaced directive", {"session/Doc.cpp": '  #  include "device/Main.h"\n'},
             'src/session/Doc.cpp:1: session -> device ("device/Main.h") is not allowed'),
            ("a Qt header in the model", {"model/Data.cpp": "#include <QString>\n"},
             "src/model/Data.cpp:1: model includes the Qt header <QString>"),
            ("a lower-case Qt header in the device layer", {"device/Main.cpp": "#include <qglobal.h>\n"},
             "src/device/Main.cpp:1: device includes the Qt header <qglobal.h>"),
            ("a folder without rules", {"net/Get.cpp": '#include "model/Data.h"\n'},
             "src/net/Get.cpp:0: folder net has no layering rule"),
            ("a file outside every folder", {"Loose.cpp": "int x;\n"},
             "src/Loose.cpp:0: lies outside the layers"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.run_check(files), [expected])

    def test_allowed_edges_and_qt_where_it_belongs_pass(self):
        files = {
            "device/Main.cpp": '#include "device/Main.h"\n#include "link/Pack.h"\n#include "model/Data.h"\n',
            "link/Pack.cpp": '#include "Pack.h"\n#include <vector>\n',
            "app/Window.cpp": '#include "app/Window.h"\n#include "device/Main.h"\n#include <QTimer>\n',
            "cli/Main.cpp": '#include "device/Main.h"\n#include "sim/Device.h"\n',
            "sim/Device.h": '#pragma once\n#include "link/Pack.h"\n',
        }
        self.assertEqual(self.run_check(files), [])

    def test_the_qt_free_link_sources_reach_no_qt_header_through_ours(self):
        files = {
            "link/Pack.cpp": '#include "link/Pack.h"\n#include "Wrapper.h"\n',
            "link/Wrapper.h": '#pragma once\n#include "link/Port.h"\n',
        }
        self.assertEqual(
            self.run_check(files, qt_free=["link/Pack.cpp"]),
            ["src/link/Port.h:2: Qt header <QObject> in the Qt-free link library"])
        self.assertEqual(self.run_check({"link/Pack.cpp": '#include "link/Pack.h"\n'},
                                        qt_free=["link/Pack.cpp"]), [])

    def test_a_tree_without_sources_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            with self.assertRaises(FileNotFoundError):
                layering.check(root)


if __name__ == "__main__":
    unittest.main()
