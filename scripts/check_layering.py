#!/usr/bin/env python3
"""Fails when a source file includes against the layering of src/.

    common <- controls <- platform <- core <- signing <- workspace <- gui <- app
    platform/softca: the software CA; only app (the composition root) builds on it
    pdf <- reports; the client sees only the library's C interface (reports/folioset_api.h)
    no Qt below gui; the dialogs (QMessageBox, QFileDialog, QInputDialog) only in gui/qt_ui.cpp

    workspace/ is built of rooms, each a module of its own, arrows one way:
        package <- price, hosted <- classic (also price) ; price <- encryption
        classic, encryption <- pageserver <- workspace/ itself (what spans the rooms)
    A room's tests (tests/workspace/<room>/) include no room that the room may not.

Usage: check_layering.py SRC_DIR [TESTS_DIR]  check the tree, list every offending line
       check_layering.py --self-test          plant wrong includes in a scratch tree and expect them caught
"""
import os
import re
import sys
import tempfile

# The rooms of workspace/ and the rooms each builds on directly; a room may include those and
# what they may include.
ROOMS = {
    "package": set(),
    "price": {"package"},
    "hosted": {"package"},
    "classic": {"package", "price", "hosted"},
    "encryption": {"package", "price"},
    "pageserver": {"package", "classic", "encryption"},
}


def rooms_under(room):
    seen = set()
    todo = [room]
    while todo:
        for lower in ROOMS[todo.pop()]:
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


ALL_ROOMS = {f"workspace/{room}" for room in ROOMS}
BELOW_WORKSPACE = {"common", "controls", "platform", "core", "signing"}

# What each module may include, by module (a folder under src/; platform/softca and the rooms of
# workspace/ on their own).
BELOW = {
    "common": {"common"},
    "controls": {"controls"},
    "platform": {"common", "controls", "platform"},
    "platform/softca": {"common", "controls", "platform", "platform/softca"},
    "core": {"common", "controls", "platform", "core"},
    "signing": {"common", "controls", "platform", "core", "signing"},
    "workspace": BELOW_WORKSPACE | {"workspace"} | ALL_ROOMS,
    "gui": BELOW_WORKSPACE | {"workspace", "gui"} | ALL_ROOMS,
    "app": BELOW_WORKSPACE | {"platform/softca", "workspace", "gui", "app"} | ALL_ROOMS,
    "pdf": {"common", "pdf"},
    "reports": {"common", "pdf", "reports"},
}
for _room in ROOMS:
    BELOW[f"workspace/{_room}"] = BELOW_WORKSPACE | {f"workspace/{r}" for r in rooms_under(_room) | {_room}}
# Single headers a module may include from a module it otherwise may not.
EXTRA = {
    "workspace/price": {"reports/folioset_api.h"},  # the library binding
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
    if len(parts) >= 3 and parts[0] == "workspace":
        return "workspace/" + parts[1]  # a room, or a folder that is none (then "no such module")
    return parts[0] if len(parts) > 1 else None


def check_file(root, rel, module, rooms_only=False):
    """The offending includes of one file of a module; rooms_only: only its includes of rooms."""
    problems = []
    allowed = BELOW.get(module)
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.group(1), m.group(2)
            where = f"{rel}:{number}: "
            if kind == "<":
                if rooms_only:
                    continue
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
            if rooms_only and not target_module.startswith("workspace/"):
                continue
            if target_module in allowed or target in EXTRA.get(module, set()):
                continue
            if target_module not in BELOW:
                problems.append(where + f'"{target}": no such module')
            else:
                problems.append(where + f'"{target}": {module} may not include {target_module}')
    return problems


def sources(root):
    for dirpath, _dirs, files in os.walk(root):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".hpp", ".cc")):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check_tree(src_root):
    problems = []
    for rel in sources(src_root):
        module = module_of(rel)
        if module is not None:
            problems += check_file(src_root, rel, module)
    return problems


def check_room_tests(tests_root):
    """A room's tests (TESTS_DIR/workspace/<room>/) include the rooms that room may, no others."""
    problems = []
    for room in sorted(ROOMS):
        folder = os.path.join(tests_root, "workspace", room)
        for rel in sources(folder):
            found = check_file(folder, rel, f"workspace/{room}", rooms_only=True)
            problems += [f"tests/workspace/{room}/{p}" for p in found]
    return problems


def self_test():
    planted = {
        "src/core/ok.cpp": '#include "core/ok.h"\n#include "platform/atomic_file.h"\n#include <string>\n',
        "src/core/up.cpp": '#include "gui/main_window.h"\n',
        "src/platform/softca/down.cpp": '#include "controls/controls.h"\n#include "platform/atomic_file.h"\n',
        "src/platform/up.cpp": '#include "signing/controls.h"\n',
        "src/gui/softca.cpp": '#include "platform/softca/key_session.h"\n',
        "src/gui/rooms.cpp": '#include "workspace/classic/page_marks.h"\n#include "workspace/price_actions.h"\n',
        "src/workspace/qt.cpp": "#include <QString>\n",
        "src/workspace/spans.cpp": '#include "workspace/pageserver/page_server.h"\n#include "workspace/hosted/sealed_ids.h"\n',
        "src/workspace/price/api.cpp": '#include "reports/folioset_api.h"\n#include "workspace/package/tree_file.h"\n',
        "src/workspace/encryption/api.cpp": '#include "reports/folioset_api.h"\n',
        "src/workspace/price/layout.cpp": '#include "reports/report_page.h"\n',
        "src/workspace/package/up.cpp": '#include "workspace/price/price_files.h"\n',
        "src/workspace/hosted/across.cpp": '#include "workspace/classic/page_marks.h"\n',
        "src/workspace/classic/down.cpp": '#include "workspace/hosted/hosted_checks.h"\n#include "signing/signing_frame.h"\n',
        "src/workspace/pageserver/far.cpp": '#include "workspace/price/pdf_hash.h"\n#include "workspace/hosted/x.h"\n',
        "src/workspace/encryption/out.cpp": '#include "workspace/frame_adapter.h"\n',
        "src/workspace/classic/widget.cpp": "#include <QTreeWidget>\n",
        "src/workspace/attic/old.cpp": '#include "common/text.h"\n',
        "src/workspace/price/attic.cpp": '#include "workspace/attic/old.h"\n',
        "src/gui/box.cpp": "#include <QMessageBox>\n",
        "src/gui/qt_ui.cpp": "#include <QMessageBox>\n",
        "src/pdf/client.cpp": '#include "core/dm.h"\n',
        "tests/workspace/price/up_test.cpp": '#include "workspace/encryption/encryption_run.h"\n',
        "tests/workspace/hosted/fixture_test.cpp": '#include "workspace/classic/outline_shape.h"\n',
        "tests/workspace/classic/ok_test.cpp": ('#include "support/entry_fakes.h"\n#include "core/http_sim.h"\n'
                                                '#include "workspace/hosted/hosted_checks.h"\n#include <gtest/gtest.h>\n'),
        "tests/workspace/top_test.cpp": '#include "workspace/pageserver/page_server.h"\n',
    }
    expected = {"core/up.cpp", "platform/up.cpp", "gui/softca.cpp", "workspace/qt.cpp", "workspace/encryption/api.cpp",
                "workspace/price/layout.cpp", "workspace/package/up.cpp", "workspace/hosted/across.cpp",
                "workspace/encryption/out.cpp", "workspace/classic/widget.cpp", "workspace/attic/old.cpp",
                "workspace/price/attic.cpp", "gui/box.cpp", "pdf/client.cpp", "tests/workspace/price/up_test.cpp",
                "tests/workspace/hosted/fixture_test.cpp"}
    with tempfile.TemporaryDirectory() as root:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        problems = check_tree(os.path.join(root, "src")) + check_room_tests(os.path.join(root, "tests"))
        caught = {p.split(":")[0] for p in problems}
    if caught != expected:
        print("missed:", sorted(expected - caught), "wrongly caught:", sorted(caught - expected))
        return 1
    print(f"layering check catches all {len(expected)} planted includes and passes the {len(planted) - len(expected)} sound ones")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    problems = check_tree(argv[1])
    if len(argv) == 3:
        problems += check_room_tests(argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layering (see HACKING.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
