#!/usr/bin/env python3
"""Layers point one way: nothing in the language core (py/, extmod/, shared/) includes a header of
the port (ports/) or of the supervisor (supervisor/), except the compressed-message decoder
(supervisor/shared/translate/), which every layer uses.

usage: test_layers.py REPOSITORY_ROOT
"""
import os
import re
import sys
import unittest

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'
CORE_DIRS = ('py', 'extmod', 'shared')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ALLOWED = ('supervisor/shared/translate/',)
FORBIDDEN = ('ports/', 'supervisor/')


def violations(lines):
    """The (line number, included path) pairs among `lines` that reach above the core."""
    found = []
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        path = os.path.normpath(m.group(2)).replace(os.sep, '/')
        if path.startswith(ALLOWED):
            continue
        # A path that climbs out of its directory is judged by where it lands as well.
        if path.startswith(FORBIDDEN) or '/ports/' in path or '/supervisor/' in path or path.startswith('..'):
            found.append((number, m.group(2)))
    return found


def core_files(root):
    for top in CORE_DIRS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(('.cpp', '.h', '.c', '.inc')):
                    yield os.path.join(dirpath, name)


class Checker(unittest.TestCase):
    def test_the_checker_tells_allowed_from_forbidden(self):
        cases = [
            ('#include "py/obj.h"', False),
            ('#include <stdint.h>', False),
            ('#include "supervisor/shared/translate/compressed_string.h"', False),
            ('#include "compressed_messages.h"', False),
            ('#include "supervisor/port_heap.h"', True),
            ('#include "supervisor/shared/tick.h"', True),
            ('#  include "ports/zephyr-lk/os/flash.h"', True),
            ('#include <supervisor/port.h>', True),
            ('#include "supervisor/shared/translate/../filesystem.h"', True),
            ('#include "../supervisor/port.h"', True),
            ('// #include "supervisor/port.h" is only a comment', False),
        ]
        for line, bad in cases:
            with self.subTest(line=line):
                self.assertEqual(bool(violations([line])), bad)


class Tree(unittest.TestCase):
    def test_core_includes_nothing_above_it(self):
        files = list(core_files(ROOT))
        self.assertGreater(len(files), 50, 'the core was not found under ' + ROOT)
        bad = []
        for path in files:
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, included in violations(f):
                    bad.append('%s:%d: %s' % (os.path.relpath(path, ROOT), number, included))
        self.assertEqual(bad, [], 'the core includes port or supervisor headers')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
