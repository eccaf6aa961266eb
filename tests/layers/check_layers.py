#!/usr/bin/python3
"""Fails when a source file includes a header of a layer above its own, or when
Qt appears outside the windows. The layers, bottom first:

  common -> core -> archive, platform/xls -> platform/files -> platform/query, platform/sheet -> settings -> workbooks -> stats -> app -> app/gui, cli

Each folder may include only the folders listed for it below (its own always)."""
import pathlib
import re
import sys

ALLOWED = {
    "common": set(),
    "core": {"common"},
    "archive": {"core", "common"},
    "platform/xls": {"common"},
    "platform/files": {"platform/xls", "common"},
    "platform/query": {"platform/files", "platform/xls", "common"},
    "platform/sheet": {"platform/xls", "core", "common"},
    "settings": {"core", "common"},
    "workbooks": {"platform/files", "platform/xls", "platform/query", "platform/sheet", "settings",
                  "core", "common"},
    "stats": {"archive", "workbooks", "platform/files", "platform/xls", "platform/query", "platform/sheet",
              "settings", "core", "common"},
    "app": {"archive", "stats", "workbooks", "platform/files", "platform/xls", "platform/query",
            "platform/sheet", "settings", "core", "common"},
    "cli": {"app", "archive", "stats", "workbooks", "platform/files", "platform/xls", "platform/query",
            "platform/sheet", "settings", "core", "common"},
}
ALLOWED["app/gui"] = ALLOWED["app"] | {"app"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(rel):
    parts = rel.parts
    for n in (2, 1):
        key = "/".join(parts[:n])
        if key in ALLOWED and len(parts) > n:
            return key
    return None


def main(root):
    root = pathlib.Path(root)
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(root)
        own = layer_of(rel)
        if own is None:
            continue  # tests, benchmarks, tools
        for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if kind == "<":
                if own != "app/gui" and re.match(r"Q[A-Za-z]+(/|$)", name):
                    faults.append(f"{rel}: Qt header <{name}> outside app/gui")
                continue
            target = layer_of(pathlib.PurePosixPath(name))
            if target is None or target == own:
                continue
            if target not in ALLOWED[own]:
                faults.append(f"{rel}: includes {name} from the layer {target}, above {own}")
    for f in faults:
        print(f)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
