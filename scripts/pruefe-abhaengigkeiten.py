#!/usr/bin/env python3
"""Checks the fences between modules and the order of their layers.

Every source and header of a module (or program) may include, with
#include "..." or <...>, only headers of its own module and of the modules its target
declares as direct dependencies in CMake. A dependency's own dependencies do
not count: a module that uses another names it, so that removing a
dependency elsewhere cannot open or close a fence unnoticed.

The layers (cmake/schichten.txt, or the file after --schichten) put every
module and program in one of an ordered list of layers, bottom to top. The
rule is the plainest one today's tree keeps: a module may depend on modules
of its own layer and of any layer below, never on one above, whether through
a declared dependency or an include. Modules of one layer may use each other
in any direction, as long as no cycle forms: a cycle among the declared
dependencies is a fault whatever the layers and whatever the exceptions, so
neither an edited dependency list nor an exception can let one through.
The file's lines:
  schicht <name>: <module> <module> ...
  ausnahme <module>[/<folder>] -> <module>[/<folder>] ...: <reason>
An exception lets the one module (and, with a folder, only the files under
that folder of it) declare and include the named higher modules (with a
folder, only their headers under it); its reason is required. A module or
program in no layer, a layer entry that is no module, a module in two
layers, and an exception that is not an upward edge or whose dependency is
not declared are faults too, so the order and its exceptions stay true.

The first argument is the list that CMake writes (trelvani_check_modules),
one line per module: name, folder and declared link libraries, separated by
tabs. A line "#nur-tests<TAB>name" marks a module that only tests may link:
it must not be among any module's or program's dependencies, direct or
indirect. The second argument, if given, is the source root (default: src/ beside this
script's folder). Dependencies that are no module (system and imported
libraries) are not checked.
A file belongs to the module whose folder is the longest that contains it
(src/Trelvani/Host/ is the module TrelvaniHost, not part of Trelvani).
An include is looked up beside the including file (the quoted form only),
then under src/ and src/Win32/ (the include folders the modules export); one
found in none of them is a system or generated header and is not checked.

Exit code 0 when every include is declared and every edge keeps the order,
1 with one line per fault (file:line, the header, its module and the module
that lacks it; an upward edge with its two layers; a cycle with its path),
2 on a bad argument or an unreadable list or layer file.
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


class UpwardEdge:
    """One exception of the layer file: from a module (or a folder of it) up
    to higher modules (or a folder of each), as (module, folder) pairs."""

    def __init__(self, text, source, targets, reason):
        self.text, self.source, self.targets, self.reason = text, source, targets, reason


def split_place(text):
    """"Module/folder/sub" into ("Module", "folder/sub"); no folder gives ""."""
    module, _, folder = text.partition('/')
    return module, folder.strip('/')


def read_layers(path):
    """The layer file: the layers in order (name, modules) and the exceptions."""
    layers, exceptions = [], []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            head, colon, rest = line.partition(':')
            keyword, _, subject = head.strip().partition(' ')
            subject, rest = subject.strip(), rest.strip()
            if keyword == 'schicht' and colon and subject and ' ' not in subject:
                layers.append((subject, rest.split()))
                continue
            if keyword == 'ausnahme':
                source, arrow, targets = subject.partition('->')
                source, targets = source.strip(), targets.split()
                if arrow and source and ' ' not in source and targets:
                    if not rest:
                        raise ValueError(f'{path}:{number}: an exception needs its reason after ":"')
                    exceptions.append(UpwardEdge(subject, split_place(source),
                                                 [split_place(t) for t in targets], rest))
                    continue
            raise ValueError(f'{path}:{number}: unreadable line: {line!r}')
    if not layers:
        raise ValueError(f'{path}: names no layer')
    return layers, exceptions


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def cycles(graph):
    """The cycles among the modules of `graph` (name -> the modules it
    depends on), one path for each strongly connected part: a shortest way
    round from its alphabetically first module, so a part reports once
    however many cycles run through it. Apart from sorting names for a stable
    output, linear in modules and edges."""
    index, low, on_stack, stack, parts = {}, {}, set(), [], []
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            step = next(successors, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.add(member)
                    if member == node:
                        break
                if len(part) > 1 or node in graph[node]:
                    parts.append(part)
    paths = []
    for part in parts:
        start = min(part)
        came_from, todo, end = {}, [start], None
        while todo and end is None:
            following = []
            for node in todo:
                for step in sorted(graph[node]):
                    if step == start:
                        end = node
                        break
                    if step in part and step not in came_from:
                        came_from[step] = node
                        following.append(step)
                if end is not None:
                    break
            todo = following
        path = [end]
        while path[-1] != start:
            path.append(came_from[path[-1]])
        paths.append(list(reversed(path)) + [start])
    return sorted(paths)


def check_layers(modules, layers, exceptions, layer_file):
    """The faults of the order itself, the layer of every module, and for
    each lower module the upward edges an exception allows it."""
    faults, layer_of = [], {}
    for position, (layer, members) in enumerate(layers):
        for member in members:
            if member in layer_of:
                faults.append(f'{member} stands in two layers, {layers[layer_of[member]][0]} and {layer}')
            elif member not in modules:
                faults.append(f'layer {layer} names {member}, which is no module')
            else:
                layer_of[member] = position
    for name in sorted(set(modules) - set(layer_of)):
        faults.append(f'{name} stands in no layer: place it in {layer_file}')
    allowed = {}
    for exception in exceptions:
        source, source_folder = exception.source
        unknown = [m for m, _ in [exception.source] + exception.targets if m not in modules]
        if unknown:
            faults.append(f'exception {exception.text}: {", ".join(unknown)} is no module')
            continue
        for module, folder in [exception.source] + exception.targets:
            if folder and not os.path.isdir(os.path.join(modules[module][0], folder)):
                faults.append(f'exception {exception.text}: {module} has no folder {folder}')
        for target, target_folder in exception.targets:
            if source in layer_of and target in layer_of and layer_of[target] <= layer_of[source]:
                faults.append(f'exception {exception.text}: {target} (layer {layers[layer_of[target]][0]}) '
                              f'is not above {source} (layer {layers[layer_of[source]][0]})')
            if target not in modules[source][1]:
                faults.append(f'exception {exception.text}: {source} does not declare {target}')
            allowed.setdefault((source, target), []).append(
                (os.path.realpath(os.path.join(modules[source][0], source_folder)),
                 os.path.realpath(os.path.join(modules[target][0], target_folder))))
    return faults, layer_of, allowed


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
    args = list(argv[1:])
    layer_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'cmake', 'schichten.txt')
    if '--schichten' in args:
        at = args.index('--schichten')
        if at + 1 >= len(args):
            args = []
        else:
            layer_file = args[at + 1]
            del args[at:at + 2]
    if len(args) not in (1, 2):
        print('usage: pruefe-abhaengigkeiten.py <module list> [<source root>] [--schichten <layer file>]',
              file=sys.stderr)
        return 2
    try:
        modules, test_only = read_modules(args[0])
        layers, exceptions = read_layers(layer_file)
    except (OSError, ValueError) as error:
        print(f'pruefe-abhaengigkeiten: {error}', file=sys.stderr)
        return 2
    folders = {name: folder for name, (folder, _) in modules.items()}
    src = os.path.realpath(args[1] if len(args) == 2 else os.path.join(os.path.dirname(__file__), '..', 'src'))
    roots = [src, os.path.join(src, 'Win32')]
    faults, layer_of, upward = check_layers(modules, layers, exceptions,
                                             os.path.relpath(layer_file, os.path.dirname(src)))

    def layer(name):
        return layers[layer_of[name]][0]

    def points_up(name, dep):
        return name in layer_of and dep in layer_of and layer_of[dep] > layer_of[name]

    graph = {name: {d for d in deps if d in modules} for name, (_, deps) in modules.items()}
    for name in sorted(modules):
        for dep in sorted(linked(name, modules) & test_only):
            faults.append(f'{name} links {dep}, which only tests may link')
        for dep in sorted(graph[name]):
            if points_up(name, dep) and (name, dep) not in upward:
                faults.append(f'{name} declares {dep}: up from layer {layer(name)} to the higher layer {layer(dep)}')
    for path in cycles(graph):
        faults.append(f'cycle among declared dependencies: {" -> ".join(path)}')
    checked = 0
    for name, (folder, deps) in sorted(modules.items()):
        allowed = {name} | graph[name]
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
                        where = os.path.relpath(path, os.path.dirname(src))
                        if home is None or home not in allowed:
                            home_text = home or 'no module'
                            faults.append(f'{where}:{number}: includes "{header}" of {home_text}, '
                                          f'which {name} does not declare')
                        elif points_up(name, home) and not any(
                                inside(path, lower) and inside(target, higher)
                                for lower, higher in upward.get((name, home), [])):
                            faults.append(f'{where}:{number}: includes "{header}" of {home} (layer {layer(home)}), '
                                          f'above {name} (layer {layer(name)})')
    for fault in faults:
        print(fault)
    print(f'pruefe-abhaengigkeiten: {len(modules)} modules, {len(layers)} layers, {checked} files, '
          f'{len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
