#!/usr/bin/python3
"""A SunSpec device for the discovery tests: pymodbus serving an image laid out here from
data/suns/points.tsv (models 1, 103 and 160 with two modules, then the end marker).

    pymodbus_suns_peer.py BASE UNIT [LIFETIME_SECONDS]

It serves unit UNIT only (others stay silent) and prints "listening PORT" as
pymodbus_scan_peer.py does. Values (the test checks them):
  common: Mn "Peer Maker", Md "PV-9", Vr "2.1", SN "P-0126"
  103: A 215 with A_SF -1 (21.5 A), W 4321 with W_SF 0, Hz 4998 with Hz_SF -2, VA unimplemented
  160: DCW_SF 1; module 1 "east" with DCW 190 (1900 W), module 2 "west" with DCW unimplemented (0xFFFF)
"""
import csv
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
POINTS = os.path.join(HERE, "..", "..", "data", "suns", "points.tsv")


def load_points():
    models = {}
    with open(POINTS, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            models.setdefault(int(row["model"]), []).append(row)
    return models


def text_words(text, size):
    raw = text.encode("ascii").ljust(2 * size, b"\0")
    return [(raw[2 * i] << 8) | raw[2 * i + 1] for i in range(size)]


def unimplemented(kind, size):
    if kind in ("int16", "sunssf", "int32", "int64"):
        return [0x8000] + [0] * (size - 1)
    if kind in ("acc16", "acc32", "acc64", "string", "pad", "ipaddr", "ipv6addr"):
        return [0] * size
    if kind == "float32":
        return [0x7FC0, 0]
    return [0xFFFF] * size


def model_words(rows, group, values, start_offset=0):
    """One group's words: every point unimplemented but those in `values`."""
    points = [r for r in rows if r["group"] == group]
    length = max(int(r["offset"]) + int(r["size"]) for r in points)
    words = [0] * length
    for r in points:
        at, size, kind = int(r["offset"]), int(r["size"]), r["type"]
        v = values.get(r["point"])
        if v is None:
            w = unimplemented(kind, size)
        elif isinstance(v, str):
            w = text_words(v, size)
        else:
            v = int(v) & ((1 << (16 * size)) - 1)
            w = [(v >> (16 * (size - 1 - i))) & 0xFFFF for i in range(size)]
        words[at:at + size] = w
    return words


def image():
    models = load_points()
    common = model_words(models[1], "common", {"Mn": "Peer Maker", "Md": "PV-9", "Vr": "2.1", "SN": "P-0126", "DA": 126})
    inverter = model_words(models[103], "inverter_three_phase",
                           {"A": 215, "A_SF": -1, "W": 4321, "W_SF": 0, "Hz": 4998, "Hz_SF": -2})
    fixed = model_words(models[160], "mppt", {"DCA_SF": -2, "DCV_SF": 0, "DCW_SF": 1, "N": 2})
    modules = (model_words(models[160], "mppt.module", {"ID": 1, "IDStr": "east", "DCW": 190}) +
               model_words(models[160], "mppt.module", {"ID": 2, "IDStr": "west"}))
    out = [0x5375, 0x6E53]
    for model_id, body in ((1, common), (103, inverter), (160, fixed + modules)):
        body[0], body[1] = model_id, len(body) - 2
        out += body
    return out + [0xFFFF, 0]


if __name__ == "__main__":
    base, unit = int(sys.argv[1]), int(sys.argv[2])
    lifetime = sys.argv[3] if len(sys.argv) > 3 else "60"
    plan = {"units": [unit], "holding": [{"at": base, "words": image()}]}
    os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.join(HERE, "pymodbus_scan_peer.py"), json.dumps(plan), lifetime])
