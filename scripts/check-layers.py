#!/usr/bin/env python3
"""Fails on an #include that points upward in the layer order.

The layers, top to bottom (a layer may include its own folder and the layers below
it; it never includes one above):

    App             main, tray menu, application delegate: wires everything
    Views           widgets and windows (the only layer with Qt Widgets, with App)
    AppState        the one observable state
    Services        providers, managers, the capture
    Models          plain values
    Platform        what faces the operating system: X11, AT-SPI, XTest, clipboard,
                    D-Bus, autostart, workspace
    CrashReporting  the crash-reporting client
    Infrastructure  HTTP, cancellation, background tasks, configuration, settings,
                    logging, string tables
    Text            text processing (Markdown, entities, graphemes, typewriter
                    timing); needs nothing but QtCore

devbackend/ (the local development backend) includes nothing from src/.

Usage: scripts/check-layers.py [repository root]
"""

import pathlib
import re
import sys

ALLOWED = {
    "App": {"App", "Views", "AppState", "Services", "Models", "Platform", "CrashReporting",
            "Infrastructure", "Text"},
    "Views": {"Views", "AppState", "Services", "Models", "Platform", "Infrastructure", "Text"},
    "AppState": {"AppState", "Services", "Models", "Platform", "Infrastructure", "Text"},
    "Services": {"Services", "Models", "Platform", "Infrastructure", "Text"},
    "Models": {"Models", "Infrastructure", "Text"},
    "Platform": {"Platform", "Infrastructure"},
    "CrashReporting": {"CrashReporting", "Infrastructure"},
    "Infrastructure": {"Infrastructure"},
    "Text": {"Text"},
}
# Headers that live at the top of src/ or are generated, by the layer they belong to.
LOOSE_HEADERS = {"AppState.h": "AppState", "BuildConfig.h": "Infrastructure"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of_source(path: pathlib.Path, src: pathlib.Path) -> str:
    relative = path.relative_to(src)
    if len(relative.parts) == 1:
        return LOOSE_HEADERS.get(relative.stem + ".h", "")
    return relative.parts[0]


def layer_of_include(include: str, own_layer: str) -> str:
    if "/" in include:
        return include.split("/", 1)[0]
    return LOOSE_HEADERS.get(include, own_layer)  # a bare name is a sibling


def check_src(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".inc"}:
            continue
        layer = layer_of_source(path, src)
        if layer not in ALLOWED:
            problems.append(f"{path}: folder '{layer}' has no place in the layer order "
                            "(add it to scripts/check-layers.py)")
            continue
        for include in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = layer_of_include(include, layer)
            if target not in ALLOWED[layer]:
                problems.append(f"{path}: {layer} includes \"{include}\" ({target})")
    return problems


def check_devbackend(folder: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(folder.glob("*.*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        for include in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if include.split("/", 1)[0] in ALLOWED or include in LOOSE_HEADERS:
                problems.append(f"{path}: the development backend includes \"{include}\"")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check_src(root / "src") + check_devbackend(root / "devbackend")
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} upward include(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
