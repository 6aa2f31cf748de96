#!/usr/bin/env python3
"""Fails when a source file includes against the layering of src/.

    common <- controls <- platform <- core <- signing <- workspace <- gui <- app
    platform/softca: the software CA; only app (the composition root) builds on it
    pdf <- reports; the client sees only the library's C interface (reports/folioset_api.h)
    no Qt below gui; the dialogs (QMessageBox, QFileDialog, QInputDialog) only in gui/qt_ui.cpp

Usage: check_layering.py SRC_DIR      check the tree, list every offending line
       check_layering.py --self-test  plant upward includes in a scratch tree and expect them caught
"""
import os
import re
import sys
import tempfile

# What each module may include, by module (a folder under src/, platform/softca on its own).
BELOW = {
    "common": {"common"},
    "controls": {"controls"},
    "platform": {"common", "controls", "platform"},
    "platform/softca": {"common", "controls", "platform", "platform/softca"},
    "core": {"common", "controls", "platform", "core"},
    "signing": {"common", "controls", "platform", "core", "signing"},
    "workspace": {"common", "controls", "platform", "core", "signing", "workspace"},
    "gui": {"common", "controls", "platform", "core", "signing", "workspace", "gui"},
    "app": {"common", "controls", "platform", "platform/softca", "core", "signing", "workspace", "gui", "app"},
    "pdf": {"common", "pdf"},
    "reports": {"common", "pdf", "reports"},
}
# Single headers a module may include from a module it otherwise may not.
EXTRA = {
    "workspace": {"reports/folioset_api.h"},
}
QT_ALLOWED = {"gui", "app"}
DIALOGS = {"QMessageBox", "QFileDialog", "QInputDialog"}
DIALOG_HOME = "gui/qt_ui.cpp"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(rel):
    """The module of a path under src/ ("platform/softca/x.h" -> "platform/softca")."""
    parts = rel.split("/")
    if len(parts) >= 3 and parts[0] == "platform" and parts[1] == "softca":
        return "platform/softca"
    return parts[0] if len(parts) > 1 else None


def check_file(src_root, rel):
    problems = []
    module = module_of(rel)
    if module is None:
        return problems
    allowed = BELOW.get(module)
    with open(os.path.join(src_root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.group(1), m.group(2)
            where = f"{rel}:{number}: "
            if kind == "<":
                first = target.split("/")[0]
                if re.match(r"^Q[A-Z]|^Qt[A-Z]", first) and module not in QT_ALLOWED:
                    problems.append(where + f"Qt header <{target}> below gui")
                if first in DIALOGS and rel != DIALOG_HOME:
                    problems.append(where + f"<{target}>: dialogs go through the dialog seam (gui/qt_ui.h)")
                continue
            if allowed is None:
                problems.append(where + f"module {module} is not in the layering")
                continue
            target_module = module_of(target)
            if target_module is None:
                continue  # a header beside the file, spelled without its folder
            if target_module in allowed or target in EXTRA.get(module, set()):
                continue
            if target_module not in BELOW:
                problems.append(where + f'"{target}": no such module')
            else:
                problems.append(where + f'"{target}": {module} may not include {target_module}')
    return problems


def check_tree(src_root):
    problems = []
    for dirpath, _dirs, files in os.walk(src_root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), src_root).replace(os.sep, "/")
            problems += check_file(src_root, rel)
    return problems


def self_test():
    planted = {
        "core/ok.cpp": '#include "core/ok.h"\n#include "platform/atomic_file.h"\n#include <string>\n',
        "core/up.cpp": '#include "gui/main_window.h"\n',
        "platform/softca/down.cpp": '#include "controls/controls.h"\n#include "platform/atomic_file.h"\n',
        "platform/up.cpp": '#include "signing/controls.h"\n',
        "gui/softca.cpp": '#include "platform/softca/key_session.h"\n',
        "workspace/qt.cpp": "#include <QString>\n",
        "workspace/api.cpp": '#include "reports/folioset_api.h"\n',
        "workspace/layout.cpp": '#include "reports/report_page.h"\n',
        "gui/box.cpp": "#include <QMessageBox>\n",
        "gui/qt_ui.cpp": "#include <QMessageBox>\n",
        "pdf/client.cpp": '#include "core/dm.h"\n',
    }
    expected = {"core/up.cpp", "platform/up.cpp", "gui/softca.cpp", "workspace/qt.cpp", "workspace/layout.cpp",
                "gui/box.cpp", "pdf/client.cpp"}
    with tempfile.TemporaryDirectory() as root:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        caught = {p.split(":")[0] for p in check_tree(root)}
    if caught != expected:
        print("missed:", sorted(expected - caught), "wrongly caught:", sorted(caught - expected))
        return 1
    print(f"layering check catches all {len(expected)} planted includes and passes the {len(planted) - len(expected)} sound ones")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check_tree(argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layering (see HACKING.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
