"""The layout of kolvex_spectrum: its modules import one another without a
cycle (at load time or inside functions; not under TYPE_CHECKING), and the
command line stands on the package's public face."""
import ast
import pathlib

import pytest

import kolvex_spectrum

PACKAGE = pathlib.Path(kolvex_spectrum.__file__).parent


def _modules(package=PACKAGE):
    for path in sorted(package.rglob("*.py")):
        parts = path.relative_to(package.parent).with_suffix("").parts
        if parts[-1] == "__init__":
            parts = parts[:-1]
        yield ".".join(parts), path


def _nodes(body):
    """The statements of a module, functions' and classes' included, but for
    those under TYPE_CHECKING."""
    for node in body:
        if isinstance(node, ast.If) and "TYPE_CHECKING" in ast.unparse(node.test):
            yield from _nodes(node.orelse)
            continue
        yield node
        for field in ("body", "orelse", "finalbody", "handlers"):
            yield from _nodes(getattr(node, field, []))


def _sources(package):
    """Where the package's __init__ takes each name it imports from."""
    init = package / "__init__.py"
    return {alias.asname or alias.name: node.module
            for node in _nodes(ast.parse(init.read_text()).body)
            if isinstance(node, ast.ImportFrom) and node.module
            for alias in node.names}


def _imports(path, package=PACKAGE):
    """The modules of the package that a module imports."""
    root, sources = package.parent, _sources(package)
    found = set()
    for node in _nodes(ast.parse(path.read_text()).body):
        if isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            if not node.module.startswith(package.name):
                continue
            for alias in node.names:
                sub = f"{node.module}.{alias.name}"
                if (root / (sub.replace(".", "/") + ".py")).exists() or (
                        root / sub.replace(".", "/") / "__init__.py").exists():
                    found.add(sub)
                elif node.module == package.name and alias.name in sources:
                    found.add(sources[alias.name])   # a name the package re-exports
                elif node.module != package.name:
                    found.add(node.module)
        elif isinstance(node, ast.Import):
            found.update(a.name for a in node.names
                         if a.name.startswith(package.name + "."))
    return found


def _cycle(package):
    """A cycle of imports as a list of modules, or None."""
    graph = {name: _imports(path, package) for name, path in _modules(package)}
    graph = {name: sorted(m for m in deps if m in graph and m != name)
             for name, deps in graph.items()}
    state = {}

    def walk(node, trail):
        if state.get(node) == "done":
            return None
        if state.get(node) == "open":
            return trail[trail.index(node):] + [node]
        state[node] = "open"
        for nxt in graph[node]:
            found = walk(nxt, trail + [node])
            if found:
                return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        found = walk(node, [])
        if found:
            return found
    return None


def test_the_modules_import_one_another_without_a_cycle():
    assert _cycle(PACKAGE) is None, " -> ".join(_cycle(PACKAGE))


@pytest.mark.parametrize("name", sorted(n for n, _ in _modules() if n.startswith("kolvex_spectrum.cli")))
def test_the_command_line_uses_the_public_face(name):
    """Names of __all__ and public modules; of the private modules only the
    file layer (its atomic writing of output files)."""
    used = set()
    for node in _nodes(ast.parse(dict(_modules())[name].read_text()).body):
        if isinstance(node, ast.ImportFrom) and node.module == "kolvex_spectrum":
            used.update(a.name for a in node.names)
        elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("kolvex_spectrum."):
            used.add(node.module.split(".")[1])
    public = set(kolvex_spectrum.__all__) | {"cli", "plotting", "fit"}
    assert used - public <= {"_files"}, used - public
