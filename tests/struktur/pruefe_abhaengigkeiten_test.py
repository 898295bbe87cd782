#!/usr/bin/env python3
"""The include check against a small tree of three modules, one nested in
another: Kern, Kern/Innen (a module of its own) and Oben, which declares only
Mitte, and Mitte declares Kern."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), '..', '..', 'scripts', 'pruefe-abhaengigkeiten.py')

MODULES = {
    'Kern': ('Kern', []),
    'KernInnen': ('Kern/Innen', ['Kern']),
    'Mitte': ('Mitte', ['$<LINK_ONLY:Kern>']),
    'Oben': ('Oben', ['Mitte', 'Threads::Threads']),
}
HEADERS = ['Kern/Kern.h', 'Kern/Innen/Innen.h', 'Mitte/Mitte.h', 'Oben/Eigen.h', 'lose.h']


def run(file, line, modules=MODULES, test_only=()):
    """Writes the tree with `line` as the one include of `file`; returns the
    check's exit code and output."""
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, 'src')
        for header in HEADERS:
            os.makedirs(os.path.dirname(os.path.join(src, header)), exist_ok=True)
            with open(os.path.join(src, header), 'w') as f:
                f.write('#pragma once\n')
        with open(os.path.join(src, file), 'w') as f:
            f.write('// first line\n' + line + '\n')
        listing = os.path.join(root, 'module.txt')
        with open(listing, 'w') as f:
            for name in test_only:
                f.write(f'#nur-tests\t{name}\n')
            for name, (folder, deps) in modules.items():
                f.write(f'{name}\t{os.path.join(src, folder)}\t{";".join(deps)}\n')
        result = subprocess.run([sys.executable, SCRIPT, listing, src], capture_output=True, text=True)
        return result.returncode, result.stdout


class Abhaengigkeiten(unittest.TestCase):
    def test_declared_includes_pass(self):
        cases = [
            ('Oben/Oben.cpp', '#include "Oben/Eigen.h"'),           # own header through the root
            ('Oben/Oben.cpp', '#include "Eigen.h"'),                # own header beside the file
            ('Oben/Oben.cpp', '#include "Mitte/Mitte.h"'),          # a declared dependency
            ('Mitte/Mitte.cpp', '#include <Kern/Kern.h>'),          # declared behind a generator expression
            ('Kern/Innen/Innen.cpp', '#include "Kern/Kern.h"'),     # the nested module's declared parent
            ('Oben/Oben.cpp', '#include "nirgends.h"'),             # not in the tree: a system header
            ('Oben/Oben.cpp', '#include <vector>'),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                code, out = run(file, line)
                self.assertEqual(code, 0, out)
                self.assertIn('0 faults', out)

    def test_undeclared_includes_fail_with_file_line_and_module(self):
        cases = [
            # only a dependency of a dependency
            ('Oben/Oben.cpp', '#include "Kern/Kern.h"', 'Kern, which Oben'),
            ('Oben/Oben.cpp', '#include <Kern/Kern.h>', 'Kern, which Oben'),
            # the nested module is not part of the module around it
            ('Kern/Kern.cpp', '#include "Kern/Innen/Innen.h"', 'KernInnen, which Kern'),
            ('Kern/Kern.cpp', '#include "Innen/Innen.h"', 'KernInnen, which Kern'),
            # upwards
            ('Kern/Kern.h', '#include "Oben/Eigen.h"', 'Oben, which Kern'),
            # a header of no module
            ('Oben/Oben.cpp', '#include "lose.h"', 'no module, which Oben'),
        ]
        for file, line, fault in cases:
            with self.subTest(file=file, line=line):
                code, out = run(file, line)
                self.assertEqual(code, 1, out)
                self.assertIn(f'src/{file}:2: includes', out)
                self.assertIn(f'of {fault} does not declare', out)

    def test_a_test_only_module_linked_by_anything_fails(self):
        code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', test_only=['KernInnen'])
        self.assertEqual(code, 0, out)
        for links in (['KernInnen'], ['Mitte']):
            modules = dict(MODULES, Oben=('Oben', links), Mitte=('Mitte', ['Kern', 'KernInnen']))
            with self.subTest(links=links):
                code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', modules, test_only=['KernInnen'])
                self.assertEqual(code, 1, out)
                self.assertIn('Oben links KernInnen, which only tests may link', out)

    def test_bad_listing_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            listing = os.path.join(root, 'module.txt')
            with open(listing, 'w') as f:
                f.write('Kern only two\tfields\n')
            result = subprocess.run([sys.executable, SCRIPT, listing, root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn('unreadable line', result.stderr)


if __name__ == '__main__':
    unittest.main()
