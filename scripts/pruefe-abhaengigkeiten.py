#!/usr/bin/env python3
"""Checks the fences between modules.

Every source and header of a module (or program) may include, with
#include "..." or <...>, only headers of its own module and of the modules its target
declares as direct dependencies in CMake. A dependency's own dependencies do
not count: a module that uses another names it, so that removing a
dependency elsewhere cannot open or close a fence unnoticed.

The first argument is the list that CMake writes (trelvani_check_modules),
one line per module: name, folder and declared link libraries, separated by
tabs. A line "#nur-tests<TAB>name" marks a module that only tests may link:
it must not be among any module's or program's dependencies, direct or
indirect. The second argument, if given, is the source root (default: src/ beside this
script's folder).
A file belongs to the module whose folder is the longest that contains it
(src/Trelvani/Host/ is the module TrelvaniHost, not part of Trelvani).
An include is looked up beside the including file (the quoted form only),
then under src/ and src/Win32/ (the include folders the modules export); one
found in none of them is a system or generated header and is not checked.

Exit code 0 when every include is declared, 1 with one line per fault
(file:line, the header, its module and the module that lacks it), 2 on a
bad argument.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCES = ('.c', '.cpp', '.h', '.hpp')
GENEX = re.compile(r'\$<[A-Z_]+:([^>]*)>')


def read_modules(path):
    modules = {}
    test_only = set()
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            parts = line.split('\t')
            if len(parts) == 2 and parts[0] == '#nur-tests':
                test_only.add(parts[1])
                continue
            if len(parts) != 3:
                raise ValueError(f'{path}: unreadable line: {line!r}')
            name, folder, deps = parts
            deps = GENEX.sub(r'\1', deps)
            modules[name] = (os.path.realpath(folder), [d for d in deps.split(';') if d])
    return modules, test_only


def linked(name, modules):
    """The modules that `name` links, directly or through its dependencies."""
    seen, todo = set(), list(modules[name][1])
    while todo:
        dep = todo.pop()
        if dep in modules and dep not in seen:
            seen.add(dep)
            todo.extend(modules[dep][1])
    return seen


def owner(path, folders):
    best = None
    for name, folder in folders.items():
        if path == folder or path.startswith(folder + os.sep):
            if best is None or len(folder) > len(folders[best]):
                best = name
    return best


def resolve(header, including, roots, quoted):
    for base in ([os.path.dirname(including)] if quoted else []) + roots:
        candidate = os.path.realpath(os.path.join(base, header))
        if os.path.isfile(candidate):
            return candidate
    return None


def main(argv):
    if len(argv) not in (2, 3):
        print('usage: pruefe-abhaengigkeiten.py <module list> [<source root>]', file=sys.stderr)
        return 2
    try:
        modules, test_only = read_modules(argv[1])
    except (OSError, ValueError) as error:
        print(f'pruefe-abhaengigkeiten: {error}', file=sys.stderr)
        return 2
    folders = {name: folder for name, (folder, _) in modules.items()}
    src = os.path.realpath(argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(__file__), '..', 'src'))
    roots = [src, os.path.join(src, 'Win32')]
    faults = []
    checked = 0
    for name in sorted(modules):
        for dep in sorted(linked(name, modules) & test_only):
            faults.append(f'{name} links {dep}, which only tests may link')
    for name, (folder, deps) in sorted(modules.items()):
        allowed = {name} | {d for d in deps if d in modules}
        for directory, _, files in os.walk(folder):
            for file in sorted(files):
                if not file.endswith(SOURCES):
                    continue
                path = os.path.join(directory, file)
                if owner(path, folders) != name:
                    continue
                checked += 1
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, text in enumerate(f, 1):
                        match = INCLUDE.match(text)
                        if not match:
                            continue
                        header = match.group(1) or match.group(2)
                        target = resolve(header, path, roots, match.group(1) is not None)
                        if target is None:
                            continue
                        home = owner(target, folders)
                        if home is None or home not in allowed:
                            where = os.path.relpath(path, os.path.dirname(src))
                            home_text = home or 'no module'
                            faults.append(f'{where}:{number}: includes "{header}" of {home_text}, '
                                          f'which {name} does not declare')
    for fault in faults:
        print(fault)
    print(f'pruefe-abhaengigkeiten: {len(modules)} modules, {checked} files, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
