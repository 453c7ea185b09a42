#!/usr/bin/env python3
"""Fails when a library's code includes a header of a room above it, or when
a library's code lies in a folder that no rule places.

Rooms, lowest first (docs/layout.md draws them):
  platform < values < component < the receiver stages < the modules and the
  service < the windows and the tools.
The script half has its own chain, script/front < run < builtins < engine;
the receivers and the modules reach it only through the script library's
public headers (SCRIPT_LIBRARY), the service, which hosts the engine,
through all of it. package, schedule, the codecs, the receive database's
schema, remote and gui sit on platform (and values) alone. The receiver
stages are plugin < receiver/core < receiver/steps < receiver/file, with
hsreceiver beside receiver/file. A module never includes another module nor
a receiver (receiver/file, hsreceiver); the outside components no receiver
stage at all. Of the windows, a model never reaches its widgets, nor the
widgets the page; only the windows and the tools include Qt.

A folder without a rule of its own belongs to the nearest folder above it
that has one. Tests are not checked (every tests/ folder, the top-level
tests/, fuzz/ and bench/): a test may drive a lower room through a higher
one.
"""
import os
import re
import sys

# Rooms whose code is test code and so is not checked.
TEST_ROOMS = ("tests", "fuzz", "bench")

# The script library's headers that code outside the script half may use.
SCRIPT_LIBRARY = {"script/builtins/script_time.h", "script/engine/engine_interfaces.h"}

# Room -> the rooms its code may include from (itself among them).
ALLOWED = {}
CHAIN = ["platform", "values", "script/front", "script/run", "script/builtins", "script/engine"]
for i, room in enumerate(CHAIN):
    ALLOWED[room] = set(CHAIN[: i + 1])
for room in ("package", "schedule", "component"):
    ALLOWED[room] = {"platform", "values", room}
for room in ("codec", "receive_db", "remote", "gui", "channels", "test_support"):
    ALLOWED[room] = {"platform", room}

# The receiver stages.
ALLOWED["plugin"] = {"platform", "values", "component", "plugin"}
ALLOWED["receiver/core"] = ALLOWED["plugin"] | {"receiver/core"}
ALLOWED["receiver/steps"] = ALLOWED["receiver/core"] | {"receiver/steps", "package", "codec"}
ALLOWED["receiver/file"] = ALLOWED["receiver/steps"] | {"receiver/file"}
ALLOWED["hsreceiver"] = ALLOWED["receiver/steps"] | {"hsreceiver"}
RECEIVER_STAGES = ("plugin", "receiver/core", "receiver/steps", "receiver/file", "hsreceiver")

# The modules and the service: every room below them, none of each other,
# and never a receiver itself (the file receiver, the high-speed receiver):
# what a module shares with a receiver lies below both, in component/. The
# outside components (outside/) reach no receiver stage at all: they drive
# the receivers through the interfaces alone.
RECEIVERS = ("receiver/file", "hsreceiver")
BELOW_MODULES = set().union(*(ALLOWED[room] for room in RECEIVER_STAGES)) | {
    "receive_db", "channels", "remote", "schedule"}
BELOW_MODULES -= set(RECEIVERS)
OUTSIDE = ("outside/qpm", "outside/reception_log", "outside/return_link", "outside/diagnostic_log")
for room in OUTSIDE:
    ALLOWED[room] = (BELOW_MODULES - {"receiver/core", "receiver/steps", "channels"}) | {room}
ALLOWED["upgrade"] = BELOW_MODULES | {"upgrade"}
ALLOWED["service"] = BELOW_MODULES | set(CHAIN) | {"service"}
MODULES = ("upgrade",) + OUTSIDE + ("service",)

# The windows.
ALLOWED["channels/model"] = {"platform", "component", "channels", "channels/model"}
ALLOWED["channels/ui"] = {"platform", "gui", "confpages/framework", "channels", "channels/model",
                          "channels/ui"}
ALLOWED["channels/page"] = ALLOWED["channels/ui"] | {"channels/page"}
ALLOWED["confpages/framework"] = {"platform", "gui", "confpages/framework"}
ALLOWED["confpages/model"] = {"platform", "remote", "confpages/framework", "confpages/model"}
ALLOWED["confpages/cordane"] = ALLOWED["confpages/model"] | {"gui", "confpages/cordane"}
ALLOWED["schedule/dialog/model"] = ALLOWED["schedule"] | {"schedule/dialog/model"}
ALLOWED["schedule/dialog"] = ALLOWED["schedule/dialog/model"] | {"schedule/dialog", "gui"}
ALLOWED["viewer/model"] = {"platform", "gui", "receive_db", "viewer/model"}
ALLOWED["viewer/ui"] = ALLOWED["viewer/model"] | {"viewer/ui"}
ALLOWED["viewer/veskal"] = ALLOWED["viewer/ui"] | {"viewer/veskal"}

# The tools stand on top: any room but another tool (and the test code). The
# control panel is a window program and takes only the pages' framework.
LIBRARY_ROOMS = set(ALLOWED) - {"test_support"}
for tool in ("tovra-reg", "tovra-rule-edit", "tovra-script", "tovra-send", "tvrrun", "zqreg"):
    ALLOWED["tools/" + tool] = LIBRARY_ROOMS | {"tools/" + tool}
ALLOWED["tools/tovra-cpl"] = {"platform", "gui", "confpages/framework", "tools/tovra-cpl"}

# The rooms whose code may include Qt: the windows and the tools. Anywhere
# else a Qt header is a fault, whatever the quoted includes say.
QT_ROOMS = {"gui", "confpages/framework", "confpages/cordane", "channels/ui", "channels/page",
            "schedule/dialog", "viewer/ui", "viewer/veskal"} | {room for room in ALLOWED if room.startswith("tools/")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]*(?:/[^>]*)?)>')


def room_of(path):
    """The room a repository-relative path belongs to, or None."""
    found = [room for room in ALLOWED if path.startswith(room + "/")]
    return max(found, key=len) if found else None


def is_test_code(rel):
    return rel.split("/", 1)[0] in TEST_ROOMS or "/tests/" in rel


def faults_in(top, rel):
    own = room_of(rel)
    if own is None:
        yield f"{rel}: no room of the layers holds this folder (add it to cmake/check_layers.py)"
        return
    with open(os.path.join(top, rel), errors="replace") as source:
        for number, line in enumerate(source, 1):
            qt = QT_INCLUDE.match(line)
            if qt and own not in QT_ROOMS:
                yield f"{rel}:{number}: {own} includes the Qt header {qt.group(1)}, but is no window"
                continue
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            header = match.group(1)
            target = room_of(header)
            if target is None or target in ALLOWED[own]:
                continue
            if header in SCRIPT_LIBRARY and own not in CHAIN:
                continue
            yield f"{rel}:{number}: {own} includes {header}, which is not below it"


def sources(top):
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and d != "tests"
                               and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/")
                if "/" in rel and not is_test_code(rel):
                    yield rel


def main(top):
    faults = [fault for rel in sources(top) for fault in faults_in(top, rel)]
    print("\n".join(faults) if faults else "layers: no include reaches up")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
