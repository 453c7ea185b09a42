#!/usr/bin/env python3
"""The layer check on small trees: each case is one source and its include."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")

# (case, source path, included header, whether the check must fail)
CASES = [
    ("a core source reaching the steps", "receiver/core/a.cpp", "receiver/steps/b.h", True),
    ("a steps source reaching the file receiver", "receiver/steps/a.cpp", "receiver/file/b.h", True),
    ("platform reaching the plug-in framework", "platform/a.cpp", "plugin/module.h", True),
    ("the framework reaching a receiver", "plugin/a.h", "receiver/core/b.h", True),
    ("a codec reaching a step", "codec/pavick/a.cpp", "receiver/steps/b.h", True),
    ("a module reaching another module", "upgrade/a.cpp", "outside/qpm/b.h", True),
    ("the receive schema reaching the viewer", "receive_db/a.cpp", "viewer/model/b.h", True),
    ("a viewer model reaching its widgets", "viewer/model/a.cpp", "viewer/ui/b.h", True),
    ("a receiver reaching the script engine's inside", "receiver/core/a.cpp", "script/run/b.h", True),
    ("a folder no room holds", "newroom/a.cpp", "platform/files.h", True),
    ("a nested folder of a checked room", "receiver/core/deep/a.cpp", "receiver/steps/b.h", True),
    ("a step using a codec", "receiver/steps/a.cpp", "codec/pavick/b.h", False),
    ("the high-speed receiver using the steps", "hsreceiver/a.cpp", "receiver/steps/b.h", False),
    ("the protocol manager reaching the high-speed receiver", "outside/qpm/a.cpp", "hsreceiver/b.h", True),
    ("the protocol manager reaching the receivers' core", "outside/qpm/a.cpp", "receiver/core/b.h", True),
    ("an outside component reaching the steps", "outside/reception_log/a.cpp", "receiver/steps/b.h", True),
    ("the protocol manager reaching the channel pages' room", "outside/qpm/a.cpp", "channels/b.h", True),
    ("the channel model using the channels' registry layout", "channels/model/a.cpp", "component/b.h", False),
    ("the upgrade module reaching the file receiver", "upgrade/a.cpp", "receiver/file/b.h", True),
    ("the service reaching the high-speed receiver", "service/a.cpp", "hsreceiver/b.h", True),
    ("the control panel reaching a page library", "tools/tovra-cpl/a.cpp", "confpages/cordane/b.h", True),
    ("a tool reaching the control panel", "tools/tovra-send/a.cpp", "tools/tovra-cpl/b.h", True),
    ("the protocol manager using the first-packet shape", "outside/qpm/a.cpp", "component/b.h", False),
    ("the upgrade module using the receive directories", "upgrade/a.cpp", "receiver/core/b.h", False),
    ("a receiver using script time values", "receiver/core/a.cpp", "script/builtins/script_time.h", False),
    ("the viewer using the receive schema", "viewer/model/a.cpp", "receive_db/b.h", False),
    ("a tool using a module's wire format", "tools/tovra-send/a.cpp", "outside/qpm/b.h", False),
    ("a test reaching up", "receiver/core/tests/a.cpp", "receiver/file/b.h", False),
    ("an end-to-end test", "tests/e2e/a.cpp", "service/b.h", False),
]


# (case, source path, system header, whether the check must fail)
QT_CASES = [
    ("an outside component including Qt", "outside/qpm/a.cpp", "QtCore/QString", True),
    ("a viewer model including Qt", "viewer/model/a.cpp", "QWidget", True),
    ("the control panel including Qt", "tools/tovra-cpl/a.cpp", "QWidget", False),
    ("a platform source including a C header", "platform/a.cpp", "cstdio", False),
]


def check(source, header, system=False):
    with tempfile.TemporaryDirectory() as top:
        path = os.path.join(top, source)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as out:
            out.write(f'#include <{header}>\n' if system else f'#include "{header}"\n')
        run = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return run.returncode, run.stdout


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for case, source, header, fails in CASES:
            with self.subTest(case):
                code, output = check(source, header)
                self.assertEqual(code != 0, fails, output)
                if fails:
                    self.assertIn(source, output)

    def test_qt_cases(self):
        for case, source, header, fails in QT_CASES:
            with self.subTest(case):
                code, output = check(source, header, system=True)
                self.assertEqual(code != 0, fails, output)
                if fails:
                    self.assertIn(source, output)


if __name__ == "__main__":
    unittest.main()
