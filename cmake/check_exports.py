#!/usr/bin/env python3
"""Fails unless a shared object defines exactly the named dynamic symbols.

Usage: check_exports.py MODULE SYMBOL...
"""
import subprocess
import sys


def main(module, wanted):
    listing = subprocess.run(["nm", "-D", "--defined-only", module], capture_output=True, text=True, check=True)
    defined = {line.split()[-1] for line in listing.stdout.splitlines() if line.strip()}
    if defined == set(wanted):
        print(f"{module}: exports {' '.join(sorted(defined))}")
        return 0
    print(f"{module}: exports {sorted(defined)}, expected {sorted(wanted)}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
