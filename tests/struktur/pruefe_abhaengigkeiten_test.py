#!/usr/bin/env python3
"""The include and layer check against a small tree of three modules, one
nested in another: Kern, Kern/Innen (a module of its own) and Oben, which
declares only Mitte, and Mitte declares Kern. The layers, bottom to top:
unten (Kern, KernInnen), mitte (Mitte), oben (Oben)."""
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
HEADERS = ['Kern/Kern.h', 'Kern/Innen/Innen.h', 'Kern/Innen/Sim/Sim.h', 'Mitte/Mitte.h', 'Mitte/Log/Log.h',
           'Oben/Eigen.h', 'lose.h']
LAYERS = """# bottom to top
schicht unten: Kern KernInnen
schicht mitte: Mitte

schicht oben: Oben
"""
# KernInnen's folder Sim may reach Mitte's folder Log, and nothing else of it.
SIM_LOG = 'ausnahme KernInnen/Sim -> Mitte/Log: the simulator writes the log\n'


def run(file, line, modules=MODULES, test_only=(), layers=LAYERS):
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
        layer_file = os.path.join(root, 'schichten.txt')
        with open(layer_file, 'w') as f:
            f.write(layers)
        result = subprocess.run([sys.executable, SCRIPT, listing, src, '--schichten', layer_file],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class Abhaengigkeiten(unittest.TestCase):
    def test_declared_includes_pass(self):
        cases = [
            ('Oben/Oben.cpp', '#include "Oben/Eigen.h"'),           # own header through the root
            ('Oben/Oben.cpp', '#include "Eigen.h"'),                # own header beside the file
            ('Oben/Oben.cpp', '#include "Mitte/Mitte.h"'),          # a declared dependency
            ('Mitte/Mitte.cpp', '#include <Kern/Kern.h>'),          # declared behind a generator expression
            ('Kern/Innen/Innen.cpp', '#include "Kern/Kern.h"'),     # the nested module's parent, same layer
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

    def test_upward_edges_fail_even_when_declared(self):
        # KernInnen (unten) declaring Mitte (mitte) closes no cycle: only the order forbids it.
        modules = dict(MODULES, KernInnen=('Kern/Innen', ['Kern', 'Mitte']))
        declared = 'KernInnen declares Mitte: up from layer unten to the higher layer mitte'
        above = 'of Mitte (layer mitte), above KernInnen (layer unten)'
        cases = [
            ('Kern/Innen/Innen.cpp', '#include "Kern/Kern.h"', []),
            ('Kern/Innen/Innen.cpp', '#include "Mitte/Mitte.h"',
             [f'src/Kern/Innen/Innen.cpp:2: includes "Mitte/Mitte.h" {above}']),
            ('Kern/Innen/Sim/Sim.h', '#include <Mitte/Log/Log.h>',
             [f'src/Kern/Innen/Sim/Sim.h:2: includes "Mitte/Log/Log.h" {above}']),
        ]
        for file, line, includes in cases:
            with self.subTest(file=file, line=line):
                code, out = run(file, line, modules)
                self.assertEqual(code, 1, out)
                for fault in [declared] + includes:
                    self.assertIn(fault, out)
                self.assertIn(f'{1 + len(includes)} faults', out)

    def test_an_exception_opens_only_its_folders(self):
        modules = dict(MODULES, KernInnen=('Kern/Innen', ['Kern', 'Mitte']))
        cases = [
            ('Kern/Innen/Sim/Sim.cpp', '#include "Mitte/Log/Log.h"', None),
            ('Kern/Innen/Sim/Sim.h', '#include <Mitte/Log/Log.h>', None),
            # a file of KernInnen outside Sim
            ('Kern/Innen/Innen.cpp', '#include "Mitte/Log/Log.h"',
             'src/Kern/Innen/Innen.cpp:2: includes "Mitte/Log/Log.h" of Mitte (layer mitte), above KernInnen'),
            # a header of Mitte outside Log
            ('Kern/Innen/Sim/Sim.cpp', '#include "Mitte/Mitte.h"',
             'src/Kern/Innen/Sim/Sim.cpp:2: includes "Mitte/Mitte.h" of Mitte (layer mitte), above KernInnen'),
        ]
        for file, line, fault in cases:
            with self.subTest(file=file, line=line):
                code, out = run(file, line, modules, layers=LAYERS + SIM_LOG)
                if fault is None:
                    self.assertEqual(code, 0, out)
                    self.assertIn('0 faults', out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(fault, out)
                    self.assertIn('1 faults', out)

    def test_a_cycle_fails_whatever_the_layers(self):
        cases = [
            # within one layer
            ({'Kern': ('Kern', ['KernInnen'])}, LAYERS, 'Kern -> KernInnen -> Kern'),
            # a module naming itself
            ({'Mitte': ('Mitte', ['Kern', 'Mitte'])}, LAYERS, 'Mitte -> Mitte'),
            # through an upward edge that an exception allows
            ({'Mitte': ('Mitte', ['Kern', 'Oben'])}, LAYERS + 'ausnahme Mitte -> Oben: why\n',
             'Mitte -> Oben -> Mitte'),
            # with every module in one layer, so no edge points up
            ({'Kern': ('Kern', ['Oben'])}, 'schicht alle: Kern KernInnen Mitte Oben\n',
             'Kern -> Oben -> Mitte -> Kern'),
        ]
        for changed, layers, path in cases:
            with self.subTest(path=path):
                code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', dict(MODULES, **changed), layers=layers)
                self.assertEqual(code, 1, out)
                self.assertIn(f'cycle among declared dependencies: {path}\n', out)
                self.assertIn('1 faults', out)

    def test_the_order_names_every_module_once(self):
        cases = [
            (MODULES, LAYERS.replace(' KernInnen', ''), 'KernInnen stands in no layer: place it in '),
            (dict(MODULES, Neu=('Neu', ['Kern'])), LAYERS, 'Neu stands in no layer'),
            (MODULES, LAYERS + 'schicht ganz-oben: Oben\n', 'Oben stands in two layers, oben and ganz-oben'),
            (MODULES, LAYERS.replace('Mitte\n', 'Mitte Fort\n'), 'layer mitte names Fort, which is no module'),
        ]
        for modules, layers, fault in cases:
            with self.subTest(fault=fault):
                code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', modules, layers=layers)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)

    def test_an_exception_that_allows_nothing_fails(self):
        modules = dict(MODULES, KernInnen=('Kern/Innen', ['Kern', 'Mitte']))
        cases = [
            ('Mitte -> Kern', 'Kern (layer unten) is not above Mitte (layer mitte)'),
            ('KernInnen -> Oben', 'KernInnen does not declare Oben'),
            ('KernInnen/Fort -> Mitte', 'KernInnen has no folder Fort'),
            ('KernInnen -> Mitte/Fort', 'Mitte has no folder Fort'),
            ('KernInnen -> Mitte Fort', 'Fort is no module'),
        ]
        for edge, fault in cases:
            with self.subTest(edge=edge):
                code, out = run('Kern/Innen/Innen.cpp', '#include "Kern/Kern.h"', modules,
                                layers=LAYERS + SIM_LOG + f'ausnahme {edge}: why\n')
                self.assertEqual(code, 1, out)
                self.assertIn(f'exception {edge}: {fault}', out)

    def test_bad_layer_file_is_refused(self):
        cases = [
            ('ausnahme KernInnen -> Mitte\n', 'needs its reason'),
            ('ausnahme KernInnen -> Mitte:  \n', 'needs its reason'),
            ('ausnahme KernInnen Mitte: why\n', 'unreadable line'),
            ('schicht: Kern\n', 'unreadable line'),
            ('Kern Mitte\n', 'unreadable line'),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', layers=LAYERS + text)
                self.assertEqual(code, 2, out)
                self.assertIn(error, out)
        code, out = run('Oben/Oben.cpp', '#include "Eigen.h"', layers='# nothing but a comment\n')
        self.assertEqual(code, 2, out)
        self.assertIn('names no layer', out)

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
