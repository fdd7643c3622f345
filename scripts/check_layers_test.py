#!/usr/bin/env python3
"""The layering check on small trees: a clean tree passes, and each tree with
one wrong include fails and names that include. Made in a temporary folder;
exits 0 when every case gives what it should."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")

# A tree that keeps every rule: each library includes itself and lower ones,
# platform reaches Linux and the emulated recorder, tests and benchmarks set
# up emulated recorders, the programs use the libraries' public headers.
CLEAN = {
    "vrec/include/vrec/recorder.h": "#pragma once\n#include <cstdint>\n",
    "vrec/src/recorder.cpp": '#include "vrec/recorder.h"\n',
    "platform/include/platform/aspi.h": "#pragma once\n",
    "platform/src/sg.cpp": '#include "platform/aspi.h"\n#include "vrec/recorder.h"\n'
                           "#include <scsi/sg.h>\n#include <sys/ioctl.h>\n#include <unistd.h>\n"
                           '#include "sg_internal.h"\n',
    "platform/src/sg_internal.h": "#pragma once\n#include <fcntl.h>\n",
    "platform/tests/sg_test.cpp": '#include "vrec/recorder.h"\n#include <sys/stat.h>\n',
    "tesk32/include/tesk32/mmc.h": '#pragma once\n#include "platform/aspi.h"\n',
    "pelk32/include/pelk32/drive.h": '#pragma once\n#include "tesk32/mmc.h"\n',
    "pelk32/tests/drive_fixture.h": '#pragma once\n#include "test_support/recorder_device.h"\n'
                                    '#include "vrec/recorder.h"\n',
    "orvo32/include/orvo32/doc.h": '#pragma once\n#include "pelk32/drive.h"\n',
    "orvo32/src/doc.cpp": '#include "orvo32/doc.h"\n#include "platform/aspi.h"\n#include <string>\n',
    "rudo32/include/rudo32/sector.h": "#pragma once\n",
    "rudo32/src/sector.cpp": '#include "rudo32/sector.h"\n#include "platform/aspi.h"\n',
    "tavo32/include/tavo32/backup_run.h": '#pragma once\n#include "platform/aspi.h"\n',
    "tavo32/engine/runs/backup_run.cpp": '#include "tavo32/backup_run.h"\n#include "orvo32/doc.h"\n'
                                         '#include "rudo32/sector.h"\n#include "backup_run_impl.h"\n',
    "tavo32/engine/runs/backup_run_impl.h": "#pragma once\n",
    "tavo32/ui/main_window.cpp": '#include <QMainWindow>\n#include "tavo32/backup_run.h"\n',
    "kelm32/include/kelm32/store.h": "#pragma once\n",
    "kelm32/src/store.cpp": '#include "kelm32/store.h"\n#include "platform/aspi.h"\n',
    "test_support/include/test_support/recorder_device.h": '#pragma once\n#include "platform/aspi.h"\n'
                                                           '#include "vrec/recorder.h"\n',
    "arvesta/backup.cpp": '#include "tavo32/backup_run.h"\n#include "kelm32/store.h"\n#include "commands.h"\n'
                          '#include <CLI/CLI.hpp>\n',
    "arvesta/commands.h": "#pragma once\n",
    "arvesta/tests/backup_cli_test.cpp": '#include "vrec/recorder.h"\n#include <gtest/gtest.h>\n',
    "bench/restore.cpp": '#include "tavo32/backup_run.h"\n#include "vrec/recorder.h"\n'
                         '#include "test_support/recorder_device.h"\n',
    "docs/notes.cpp": '#include "../anything.h"\n',  # documentation is not checked
}

# Each case: a name, the file it adds or replaces, its text, and a piece of
# the finding the check must print.
WRONG = [
    ("an include one layer up", "tesk32/src/mmc.cpp", '#include "pelk32/drive.h"\n', "may not include pelk32"),
    ("the engine from the disc layer", "orvo32/src/doc_files.cpp", '#include "tavo32/backup_run.h"\n',
     "may not include tavo32"),
    ("the scheduler from the engine", "tavo32/engine/runs/start.cpp", '#include "kelm32/store.h"\n',
     "may not include kelm32"),
    ("a layer from rudo32 it does not sit on", "rudo32/src/geometry.cpp", '#include "tesk32/mmc.h"\n',
     "may not include tesk32"),
    ("vrec in a library above platform", "pelk32/src/drive_letter.cpp", '#include "vrec/recorder.h"\n',
     "vrec/ is for"),
    ("vrec in the command line", "arvesta/disc.cpp", '#include "vrec/recorder.h"\n', "vrec/ is for"),
    ("test support in a program", "arvesta/restore.cpp", '#include "test_support/recorder_device.h"\n',
     "may not include test_support"),
    ("a Linux header in the engine", "tavo32/engine/job/file_set.cpp", "#include <sys/stat.h>\n",
     "Linux system header"),
    ("unistd.h in a test above platform", "orvo32/tests/reader_test.cpp", "#include <unistd.h>\n",
     "Linux system header"),
    ("Qt below the windows", "tavo32/engine/runs/restore.cpp", "#include <QString>\n", "Qt outside"),
    ("a relative path", "bench/implode_bound.cpp", '#include "../tavo32/engine/codec/implode_format.h"\n',
     '"../"'),
    ("an engine-private header by its folder", "bench/iso_tree.cpp",
     '#include "tavo32/engine/runs/backup_run_impl.h"\n', "not a public header"),
    ("a header of another folder by bare name", "arvesta/scan.cpp", '#include "backup_run_impl.h"\n',
     "not a file beside"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(root, exceptions=None):
    args = [sys.executable, CHECK, "--root", root]
    if exceptions:
        args += ["--exceptions", exceptions]
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="arvesta-layers-") as tmp:
        clean = os.path.join(tmp, "clean")
        write_tree(clean, CLEAN)
        rc, out = run_check(clean)
        if rc != 0:
            failures.append(f"the clean tree failed:\n{out}")
        for i, (name, rel, text, expected) in enumerate(WRONG):
            root = os.path.join(tmp, f"wrong{i}")
            write_tree(root, {**CLEAN, rel: text})
            rc, out = run_check(root)
            if rc == 0 or expected not in out or rel not in out:
                failures.append(f"{name}: expected a failure naming {rel} with '{expected}', got {rc}:\n{out}")
        # A known exception lets its one include pass; once it is gone the
        # stale entry fails the check.
        root = os.path.join(tmp, "excepted")
        write_tree(root, {**CLEAN, "arvesta/disc.cpp": '#include "vrec/recorder.h"\n'})
        exceptions = os.path.join(tmp, "exceptions.txt")
        with open(exceptions, "w", encoding="utf-8") as f:
            f.write('# moving to platform\narvesta/disc.cpp: #include "vrec/recorder.h"\n')
        rc, out = run_check(root, exceptions)
        if rc != 0:
            failures.append(f"a listed exception still failed:\n{out}")
        rc, out = run_check(clean, exceptions)
        if rc == 0 or "no longer occurs" not in out:
            failures.append(f"a stale exception passed:\n{out}")
    for f in failures:
        print(f)
    print(f"{len(WRONG) + 3} cases, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
