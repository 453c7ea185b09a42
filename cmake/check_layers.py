#!/usr/bin/env python3
"""Fails when a library's code includes a header of a layer above it.

Layers, lowest first: platform < values < script/front < script/run <
script/builtins < script/engine. package, schedule and component may use
platform and values only; gui, what every window shares, platform only; so does remote, the
script classes' client, which programs and pages link without the engine. Of
the channel objects, the interface and the model (channels, channels/model)
never reach the dialogs' widgets (channels/ui), nor these the page
(channels/page). The rule dialog
(schedule/dialog) may use schedule, its Qt-free model and gui; the model keeps
to schedule, so it never reaches Qt. The common pages' model
(confpages/model) uses the page framework's Qt-free half and remote, never
the pages (confpages/cordane). Tests are not checked: a test
may drive a lower layer through a higher one.
"""
import os
import re
import sys

# Folder -> the folders its code may include from (itself among them).
CHAIN = ["platform", "values", "script/front", "script/run", "script/builtins", "script/engine"]
ALLOWED = {layer: set(CHAIN[: i + 1]) for i, layer in enumerate(CHAIN)}
for library in ("package", "schedule", "component"):
    ALLOWED[library] = {"platform", "values", library}
ALLOWED["gui"] = {"platform", "gui"}
ALLOWED["remote"] = {"platform", "remote"}
ALLOWED["channels"] = {"platform", "channels"}
ALLOWED["channels/model"] = {"platform", "channels", "channels/model"}
ALLOWED["channels/ui"] = {"platform", "gui", "channels", "channels/model", "channels/ui"}
ALLOWED["channels/page"] = ALLOWED["channels/ui"] | {"channels/page"}
ALLOWED["confpages/model"] = {"platform", "remote", "confpages/framework", "confpages/model"}
ALLOWED["confpages/cordane"] = ALLOWED["confpages/model"] | {"gui", "confpages/cordane"}
ALLOWED["schedule/dialog/model"] = ALLOWED["schedule"] | {"schedule/dialog/model"}
ALLOWED["schedule/dialog"] = ALLOWED["schedule/dialog/model"] | {"schedule/dialog", "gui"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The checked layer a repository-relative path belongs to, or None."""
    found = [layer for layer in ALLOWED if path.startswith(layer + "/")]
    return max(found, key=len) if found else None


def faults_in(top, rel):
    own = layer_of(rel)
    with open(os.path.join(top, rel), errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            target = layer_of(match.group(1)) if match else None
            if target is not None and target not in ALLOWED[own]:
                yield f"{rel}:{number}: {own} includes {match.group(1)}, which is not below it"


def main(top):
    faults = []
    for layer in sorted(ALLOWED):
        for folder, subfolders, files in os.walk(os.path.join(top, layer)):
            subfolders[:] = sorted(d for d in subfolders if d != "tests")
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    rel = os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/")
                    if layer_of(rel) == layer:
                        faults.extend(faults_in(top, rel))
    print("\n".join(faults) if faults else "layers: no include reaches up")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
