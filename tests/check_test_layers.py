#!/usr/bin/env python3
"""Fails when a test of the build has no layer label, or more than one.

Usage: check_test_layers.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

# One of these per test; `sanitize` may come on top (the sanitizer build).
LAYERS = {"unit", "peer", "page", "window", "package", "readme"}


def labels_of(test):
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            return prop["value"]
    return []


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True, timeout=50).stdout
    tests = json.loads(listing)["tests"]
    faults = []
    for test in tests:
        layers = sorted(set(labels_of(test)) & LAYERS)
        if len(layers) != 1:
            faults.append(f"{test['name']}: layers {layers or 'none'}")
    for fault in faults:
        print(fault)
    print(f"{len(tests)} tests, {len(faults)} without exactly one layer")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
