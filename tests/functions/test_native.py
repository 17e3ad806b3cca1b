"""kolvex for C, C++ and Fortran programs: the native library built and
installed with plain CMake (no Python in that build) into a temporary prefix,
then used by a C program through pkg-config, by C++ programs through the CMake
package, by a Fortran program calling the entry points as external functions
and by the Fortran quick start through the module kolvex.  The
programs are in tests/native, the reference values they check in
tests/reference.txt.  The C, C++ and Fortran quick starts of docs/native.md
run as written, each in a fresh shell against a prefix under a fresh home,
and a project at C++14 compiles against the CMake package.  The header-only layers
are checked from the installed prefix: every header compiles alone, the bin
integrals are Python's bit for bit, TermSet keeps the entry points' bits at
-O3 -march=native through pkg-config, and the C++ snippets of docs/physics.md
compile and run."""
import json
import math
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import kolvex
import kolvex_spectrum
from kolvex_spectrum._catalogue import FUNCTIONS

# Builds and runs native programs: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[2]
NATIVE_PAGE = ROOT / "docs" / "native.md"
NATIVE = ROOT / "tests" / "native"
REFERENCE = ROOT / "tests" / "reference.txt"
# kolvex/kolvex.h declares these and no others (tests/project/test_generated.py).
ENTRY_POINTS = [f.name + "_" for f in FUNCTIONS]


def tool(name, why):
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} not found on PATH: {why}")
    return path


def run(cmd, **kwargs):
    result = subprocess.run([str(c) for c in cmd], capture_output=True,
                            text=True, **kwargs)
    assert result.returncode == 0, (
        f"{' '.join(map(str, cmd))} exited with {result.returncode}\n"
        f"{result.stdout}\n{result.stderr}")
    return result.stdout


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The three commands of a fresh checkout: configure, build, install."""
    base = tmp_path_factory.mktemp("native")
    build, prefix = base / "build", base / "prefix"
    cmake = tool("cmake", "the native library is built with CMake")
    run([cmake, "-S", ROOT, "-B", build])
    run([cmake, "--build", build, "--parallel"])
    run([cmake, "--install", build, "--prefix", prefix])
    return build, prefix


@pytest.fixture(scope="module")
def prefix(installed):
    return installed[1]


@pytest.fixture(scope="module")
def libdir(prefix):
    (library,) = prefix.glob("**/libkolvex.so")
    return library.parent


@pytest.fixture(scope="module")
def pkg_env(libdir):
    return dict(os.environ, PKG_CONFIG_PATH=str(libdir / "pkgconfig"))


def pkg_config(env, *args):
    exe = tool("pkg-config", "the C client finds kolvex through pkg-config")
    return run([exe, *args, "kolvex"], env=env).split()


def test_build_needs_no_python(installed):
    cache = (installed[0] / "CMakeCache.txt").read_text()
    assert "KOLVEX_BUILD_PYTHON:BOOL=OFF" in cache
    assert not re.search(r"^_?Python\w*:", cache, re.MULTILINE)


def test_installed_files(prefix, libdir):
    for header in ("kolvex.h", "kolvex.hpp", "kolvex.f90", "catalogue.def", "catalogue.hpp",
                   "term_names.hpp", "term_dispatch.hpp", "terms.hpp", "physics.hpp",
                   "integrate.hpp", "quadrature.hpp", "sample.hpp", "constants.hpp",
                   "parallel.hpp", "fast.hpp", "templates.hpp", "decay.hpp"):
        assert (prefix / "include" / "kolvex" / header).is_file()
    for name in ("kolvexConfig.cmake", "kolvexConfigVersion.cmake",
                 "kolvexTargets.cmake"):
        assert (libdir / "cmake" / "kolvex" / name).is_file()
    assert (libdir / "pkgconfig" / "kolvex.pc").is_file()
    assert os.readlink(libdir / "libkolvex.so") == "libkolvex.so.1"
    assert (libdir / "libkolvex.so.1").resolve().name == "libkolvex.so.1.0.0"


@pytest.mark.parametrize("compiler", ["g++", "clang++"])
def test_every_installed_header_compiles_alone(prefix, tmp_path, compiler):
    # Each header in its own translation unit: it includes what it uses and
    # is clean at the strictest warnings a consumer may build with.
    exe = tool(compiler, "installed headers are checked with both compilers")
    include = prefix / "include"
    headers = sorted(p.relative_to(include) for p in include.glob("kolvex/**/*.h*"))
    assert len(headers) > 20
    units = []
    for header in headers:
        unit = tmp_path / (str(header).replace("/", "_") + ".cpp")
        unit.write_text(f"#include <{header.as_posix()}>\n")
        units.append(unit)
    run([exe, "-std=c++17", "-Wall", "-Wextra", "-pedantic", "-Werror", "-fsyntax-only",
         f"-I{include}", *units])


def test_soname(libdir):
    readelf = tool("readelf", "binutils is needed to inspect the library")
    dynamic = run([readelf, "-d", libdir / "libkolvex.so"])
    assert "Library soname: [libkolvex.so.1]" in dynamic


def test_exports_exactly_the_entry_points_and_the_lanes(libdir):
    # The lanes (kolvex/lanes.hpp) are what the header-only terms layer
    # calls in the library.
    nm = tool("nm", "binutils is needed to inspect the library")
    table = run([nm, "-D", "--defined-only", "-C", libdir / "libkolvex.so"])
    exported = [line.split(" ", 2)[-1].split("@")[0] for line in table.splitlines()]
    assert sorted(e for e in exported if "::" not in e) == sorted(ENTRY_POINTS)
    assert sorted(e for e in exported if "::" in e) == [
        "kolvex::lanes::chebyshev(double const*, double*, unsigned long)",
        "kolvex::lanes::evaluate_sums(kolvex::Term const*, unsigned long, double const*, double, "
        "double const*, unsigned long, double*)",
        "kolvex::lanes::evaluate_terms(kolvex::Term const*, unsigned long, double const*, double, "
        "double const*, unsigned long, double*)",
        "kolvex::lanes::fspens(double const*, double*, unsigned long)",
        "kolvex::lanes::instruction_set()",
        "kolvex::lanes::trilog_series(double const*, double*, double*, unsigned long)"]


def test_no_product_is_fused_into_a_sum(libdir):
    # Contraction is off, and the units whose loops run across vector lanes
    # are compiled without the straight-line vectorizer, which could pack a
    # point's F and G into multiply-add-subtracts: no instruction set's copy
    # of a formula holds a fused multiply-add, AVX-512's among them, which
    # machines without it cannot hold to the fingerprint.
    objdump = tool("objdump", "binutils is needed to inspect the library")
    for library in ("libkolvex.so", "libkolvex_fast.so"):
        code = run([objdump, "-d", "--no-show-raw-insn", libdir / library])
        assert not re.findall(r"\bv?fn?m(?:add|sub)\w*", code), library


def test_reference_checks_every_entry_point():
    names = {line.split()[0] for line in REFERENCE.read_text().splitlines()
             if line and not line.startswith("#")}
    assert names == {name[:-1] for name in ENTRY_POINTS}


def test_c_client(tmp_path, pkg_env):
    cc = tool("cc", "the C client needs a C compiler")
    program = tmp_path / "c_client"
    libdir, = pkg_config(pkg_env, "--variable=libdir")
    run([cc, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
         *pkg_config(pkg_env, "--cflags"), NATIVE / "client.c", "-o", program,
         *pkg_config(pkg_env, "--libs"), "-lm", f"-Wl,-rpath,{libdir}"])
    print(run([program, REFERENCE]))


def test_terms_through_pkg_config_keep_the_bits_at_o3_native(tmp_path, pkg_env, libdir):
    """TermSet compiled into the caller at -O3 -march=native: where the machine
    fuses multiply-adds, only the Cflags' -ffp-contract=off keeps the entry
    points' bits (the default gnu++17 contracts).  tests/native/fused.cpp
    checks every term, alone and in sets, against the installed library."""
    cxx = tool("c++", "the TermSet client needs a C++ compiler")
    assert "-ffp-contract=off" in pkg_config(pkg_env, "--cflags")
    program = tmp_path / "fused"
    run([cxx, "-std=gnu++17", "-O3", "-march=native", "-Wall", "-Wextra", "-Werror",
         *pkg_config(pkg_env, "--cflags"), NATIVE / "fused.cpp", "-o", program,
         *pkg_config(pkg_env, "--libs")])
    # the entry points it compares with are the installed library's
    (found,) = re.findall(r"libkolvex\.so\.1 => (\S+)", run(["ldd", program]))
    assert Path(found).resolve() == (libdir / "libkolvex.so.1").resolve()
    out = run([program])
    assert out.rstrip().endswith(" 0 mismatches"), out


def test_fortran_client(tmp_path, pkg_env):
    gfortran = tool("gfortran", "the Fortran client needs it; the project's "
                    "setup installs it (apt-get install -y gfortran)")
    program = tmp_path / "fortran_client"
    libdir, = pkg_config(pkg_env, "--variable=libdir")
    run([gfortran, "-std=f2008", "-Wall", "-Wextra", "-Werror",
         NATIVE / "client.f90", NATIVE / "dispatch.f90", "-o", program,
         *pkg_config(pkg_env, "--libs"), f"-Wl,-rpath,{libdir}"])
    print(run([program, REFERENCE]))


def fortran_quick_start():
    """The Fortran program of docs/native.md and the commands that build and run it."""
    return page_block("fortran", "## Fortran\n"), page_block("sh", "## Fortran\n")


@pytest.fixture
def build_quick_start(tmp_path, home):
    """Builds and runs a program as docs/native.md says, in a fresh directory
    and a fresh shell of a new user: (result, a.out)."""
    tool("gfortran", "the Fortran quick start needs it")
    tool("pkg-config", "the Fortran quick start finds kolvex through pkg-config")
    _, commands = fortran_quick_start()

    def build(program):
        work = tmp_path / f"build{len(list(tmp_path.iterdir()))}"
        work.mkdir()
        (work / "prog.f90").write_text(program)
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], cwd=work,
                                env=home_env(home), capture_output=True, text=True)
        return result, work / "a.out"
    return build


def test_fortran_quick_start_runs_as_pasted(build_quick_start):
    program, _ = fortran_quick_start()
    result, exe = build_quick_start(program)
    assert result.returncode == 0, result.stdout + result.stderr
    param = kolvex_spectrum.physical_param()   # the page's vector
    assert float(result.stdout) == kolvex.ffm0(0.5, param) + kolvex.ffm1(0.5, param)


# Calls the explicit interfaces refuse; each replaces the quick start's first call.
WRONG_CALLS = [
    "ffm0(0.5, param)",            # x a default real
    "ffm0(0.5d0, f)",              # param a scalar
    "ffm0(0.5d0, param(1:10))",    # param too short
    "ffm0(0.5d0)",                 # param missing
]


@pytest.mark.parametrize("call", WRONG_CALLS)
def test_fortran_module_rejects_a_wrong_call(build_quick_start, call):
    program, _ = fortran_quick_start()
    line = next(n for n, text in enumerate(program.splitlines(), 1) if "ffm0(0.5d0, param)" in text)
    result, exe = build_quick_start(program.replace("ffm0(0.5d0, param)", call, 1))
    assert result.returncode != 0 and not exe.exists()
    # refused at the call, not elsewhere
    assert f"prog.f90:{line}:" in result.stderr, result.stderr


@pytest.fixture(scope="module")
def cxx_programs(prefix, tmp_path_factory):
    """The C++ client and the thread check, linked to kolvex::kolvex of find_package."""
    build = tmp_path_factory.mktemp("cxx")
    cmake = tool("cmake", "the C++ clients are built with CMake")
    run([cmake, "-S", NATIVE, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}"])
    run([cmake, "--build", build, "--parallel"])
    return build


def test_cxx_client(cxx_programs):
    print(run([cxx_programs / "cxx_client", REFERENCE]))


def test_threads_find_the_single_thread_results(cxx_programs):
    print(run([cxx_programs / "thread_check", REFERENCE]))


def test_cxx_workers_give_the_bits_of_one_thread(cxx_programs):
    # kolvex/parallel.hpp, Spectrum's calls over arrays and the bin integrals
    # at 1 to 16 threads (tests/native/workers.cpp).
    out = run([cxx_programs / "workers_check"])
    assert out.rstrip().endswith(" 0 mismatches"), out


def test_cxx_fast_evaluation_holds_its_bound(cxx_programs):
    # kolvex::kolvex_fast through kolvex::Spectrum (tests/native/fast.cpp).
    out = run([cxx_programs / "fast_check"])
    assert out.rstrip().endswith(" 0 mismatches"), out


def test_cxx_decay_generator(cxx_programs):
    # kolvex/decay.hpp: threads sharing one generator, the Sampler's events at
    # |P| = 1, the flat() adapter, the spin rotation, the boost, the
    # positive-only mode (tests/native/decay.cpp).
    out = run([cxx_programs / "decay_check"])
    print(out)
    assert out.rstrip().endswith("decay checks: 0 mismatches"), out


def test_fast_library_exports_its_two_functions(libdir):
    # The formulas it compiles have internal linkage: nothing the exact path
    # defines can be taken from it.
    nm = tool("nm", "binutils is needed to inspect the library")
    table = run([nm, "-D", "--defined-only", "-C", libdir / "libkolvex_fast.so"])
    exported = [line.split(" ", 2)[-1] for line in table.splitlines()]
    assert sorted(e for e in exported if "kolvex" in e) == [
        f"kolvex::fast::{name}(kolvex::Term const*, unsigned long, double const*, double, "
        "double const*, unsigned long, double*)" for name in ("evaluate_sums", "evaluate_terms")]


def test_cxx_physics_layer_gives_the_python_parameter_vectors(cxx_programs):
    # The installed header against the module built from it: the same doubles.
    ks = pytest.importorskip("kolvex_spectrum")
    lines = run([cxx_programs / "physics_client"]).splitlines()
    cases = [ks.physical_param(),
             ks.physical_param(0.7, 0.1, 0.9, 0.6, m_e=0.000511, m_mu=0.1056583755, alpha=0.0078),
             ks.physical_param(m_e=0.03126748185005335, m_mu=1.0)]
    assert len(lines) == len(cases)
    for line, p in zip(lines, cases):
        assert [float.fromhex(v) for v in line.split()] == p.tolist()


def test_cxx_event_generator(cxx_programs):
    print(run([cxx_programs / "sample_check"]))


def test_cxx_bin_integrals_give_the_python_integrals(cxx_programs):
    # Each line: terms ; aldp ; param ; edges ; F and G of the bins, as the
    # installed header computed them, against Spectrum.integrate (same header,
    # same flags): the same doubles.
    lines = run([cxx_programs / "integrate_client"]).splitlines()
    refusals = [line.removeprefix("refused: ") for line in lines if line.startswith("refused: ")]
    lines = [line for line in lines if not line.startswith("refused: ")]
    assert len(lines) == 6
    # The door refuses in C++ with the words Python refuses with.
    param = kolvex_spectrum.physical_param()
    for terms, message in zip((["ffm0", "fff1", "ffm1"], ["ffm0", "ffsp"]), refusals, strict=True):
        with pytest.raises(ValueError) as refused:
            kolvex_spectrum.Spectrum(param, terms)
        assert str(refused.value) == message
    for line in lines:
        names, aldp, param, edges, values = line.split(" ; ")
        hexes = lambda field: [float.fromhex(v) for v in field.split()]
        terms = names.split(",")
        aldp = float.fromhex(aldp)
        s = kolvex_spectrum.Spectrum(hexes(param), terms,
                                     aldp=aldp if "ffsp" in terms else None)
        F, G = s.integrate(hexes(edges))
        assert hexes(values) == F.tolist() + G.tolist(), names


def test_cxx_templates_give_the_python_basis(cxx_programs):
    # Each line: terms ; aldp ; edges ; the six basis rows from the installed
    # header, against Templates.basis: the same doubles.
    lines = run([cxx_programs / "templates_client"]).splitlines()
    assert len(lines) == 2
    param = kolvex_spectrum.physical_param(0.74, 0.01, 0.98, 0.76)
    for line in lines:
        names, aldp, edges, values = line.split(" ; ")
        hexes = lambda field: [float.fromhex(v) for v in field.split()]
        terms = names.split(",")
        s = kolvex_spectrum.Spectrum(param, terms,
                                     aldp=float.fromhex(aldp) if "ffsp" in terms else None)
        basis = s.templates(hexes(edges)).basis
        assert hexes(values) == basis.ravel().tolist(), names


# The native quick starts of docs/native.md, run as written for a prefix
# under the user's home: the snippets are read from the page, so the two
# cannot drift.
PAGE_TEXT = NATIVE_PAGE.read_text()
INSTALL_LINE = "cmake -S . -B build && cmake --build build && cmake --install build --prefix ~/.local"


def page_block(language, after):
    """The first fenced block of `language` that follows the text `after`."""
    start = PAGE_TEXT.index(after)
    match = re.compile(rf"^```{language}\n(.*?)^```$", re.S | re.M).search(PAGE_TEXT, start)
    assert match, f"no {language} block after {after!r} in docs/native.md"
    return match.group(1)


@pytest.fixture(scope="module")
def home(installed, tmp_path_factory):
    """A fresh home holding ~/.local as the page's install line leaves it.

    The fixture's build ran the line's configure and build steps on this source
    tree; its last step, the install into ~/.local, runs here as written."""
    assert INSTALL_LINE in PAGE_TEXT
    home = tmp_path_factory.mktemp("home")
    env = home_env(home)
    run(["bash", "-c", INSTALL_LINE.split(" && ")[-1]], cwd=installed[0].parent, env=env)
    return home


def home_env(home):
    """The environment of a new user: nothing points at kolvex yet."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH", "LD_LIBRARY_PATH")}
    return dict(env, HOME=str(home))


def expected_quick_start_output():
    param = kolvex_spectrum.physical_param()
    return (f"F = {kolvex.ffm0(0.5, param) + kolvex.ffm1(0.5, param)!r}\n"
            f"soft pairs {kolvex.ffsp(0.5, 0.1, param)!r}, Li2(0.5) = {kolvex.ddilog(0.5)!r}\n")


def expected_cxx_quick_start_output():
    F, G = kolvex_spectrum.Spectrum(kolvex_spectrum.physical_param(), ["ffm0", "ffm1"]).evaluate(0.5)
    return expected_quick_start_output() + f"composed F = {float(F)!r}, G = {float(G)!r}\n"


def same_values(out, want):
    """Lines of text and numbers, the numbers compared as doubles."""
    number = r"-?\d[\d.e+-]*"
    assert re.sub(number, "#", out) == re.sub(number, "#", want)
    assert [float(v) for v in re.findall(number, out)] == [
        float(v) for v in re.findall(number, want)]


def test_c_quick_start_as_written(home, tmp_path):
    tool("cc", "the C quick start needs a C compiler")
    tool("pkg-config", "the C quick start finds kolvex through pkg-config")
    (tmp_path / "prog.c").write_text(page_block("c", "## C\n"))
    commands = page_block("sh", "## C\n")
    out = run(["bash", "-euo", "pipefail", "-c", commands], cwd=tmp_path, env=home_env(home))
    same_values(out, expected_quick_start_output())


def test_cxx_quick_start_as_written(home, tmp_path):
    tool("cmake", "the C++ quick start is built with CMake")
    (tmp_path / "CMakeLists.txt").write_text(page_block("cmake", "## C++\n"))
    (tmp_path / "prog.cpp").write_text(page_block("cpp", "## C++\n"))
    commands = page_block("sh", "## C++\n")
    out = run(["bash", "-euo", "pipefail", "-c", commands], cwd=tmp_path, env=home_env(home))
    same_values("".join(out.splitlines(keepends=True)[-3:]), expected_cxx_quick_start_output())


def test_cxx_integrals_and_events_as_written(home, tmp_path):
    """The page's events.cpp beside the quick start's prog.cpp, its two lines
    added to the quick start's CMakeLists.txt, built and run with its line."""
    tool("cmake", "the C++ quick start is built with CMake")
    (tmp_path / "CMakeLists.txt").write_text(page_block("cmake", "## C++\n")
                                             + page_block("cmake", "`events.cpp`"))
    (tmp_path / "prog.cpp").write_text(page_block("cpp", "## C++\n"))
    (tmp_path / "events.cpp").write_text(page_block("cpp", "`events.cpp`"))
    commands = page_block("sh", "`events.cpp`")
    assert commands.rstrip().endswith("./build/events")
    out = run(["bash", "-euo", "pipefail", "-c", commands], cwd=tmp_path, env=home_env(home))
    bins, event = out.splitlines()[-2:]
    param = kolvex_spectrum.physical_param()
    F, G = kolvex_spectrum.Spectrum(param, ["ffm0", "ffm1"]).integrate([param[7], 0.5, 1.0])
    same_values(bins, "F bins {!r} {!r}, G bins {!r} {!r}".format(*F.tolist(), *G.tolist()))
    x, cos, weight = (float(v.split()[-1]) for v in event.split(","))
    assert param[7] < x < 1 and -1 <= cos <= 1 and weight in (1, -1), event


# What the snippets of docs/physics.md leave to the program around them: the
# detector simulation's own event record, energy scale and seed.
PHYSICS_DOC_PRELUDE = """\
#include <kolvex/physics.hpp>
struct Event { double energy, cos_theta, weight; };
double W = 52.83;
unsigned seed = 1;
"""
PHYSICS_DOC_MAIN = """
int main() {
    Event decay{};
    generate_primary(decay);
    return !(decay.weight == 1 || decay.weight == -1);
}
"""


def test_physics_doc_cxx_snippets_compile_and_run(tmp_path, pkg_env):
    cxx = tool("c++", "the snippets are C++")
    text = (ROOT / "docs" / "physics.md").read_text()
    blocks = re.findall(r"^```cpp\n(.*?)^```$", text, re.M | re.S)
    assert len(blocks) >= 2
    for k, block in enumerate(blocks):
        source, program = tmp_path / f"snippet{k}.cpp", tmp_path / f"snippet{k}"
        main = PHYSICS_DOC_MAIN if "generate_primary" in block else "int main() {}\n"
        source.write_text(PHYSICS_DOC_PRELUDE + block + main)
        run([cxx, "-std=c++17", "-Wall", "-Wextra", "-pedantic", "-Werror",
             *pkg_config(pkg_env, "--cflags"), source, "-o", program,
             *pkg_config(pkg_env, "--libs")])
        run([program])


# What the snippet of docs/simulation.md leaves to the program around it: the
# seed and a muon's four-momentum in the laboratory.
SIMULATION_DOC_PRELUDE = """\
#include <cmath>
unsigned seed = 1;
double px = 0.0, py = 30.0, pz = 40.0, E_mu = std::sqrt(105.6583715 * 105.6583715 + 2500.0);
"""
SIMULATION_DOC_MAIN = """
int main() {
    const double sum = lab.electron.e + lab.rest.e;
    return !(d.weight == 1 && std::fabs(sum - E_mu) < 1e-9 && d.electron.e > 0.5);
}
"""


def test_simulation_doc_cxx_snippet_compiles_and_runs(tmp_path, pkg_env):
    cxx = tool("c++", "the snippet is C++")
    text = (ROOT / "docs" / "simulation.md").read_text()
    (block,) = re.findall(r"^```cpp\n(.*?)^```$", text, re.M | re.S)
    source, program = tmp_path / "snippet.cpp", tmp_path / "snippet"
    source.write_text(SIMULATION_DOC_PRELUDE + block + SIMULATION_DOC_MAIN)
    run([cxx, "-std=c++17", "-Wall", "-Wextra", "-pedantic", "-Werror",
         *pkg_config(pkg_env, "--cflags"), source, "-o", program,
         *pkg_config(pkg_env, "--libs")])
    run([program])


CXX14_PROJECT = """\
cmake_minimum_required(VERSION 3.20)
project(cxx14_consumer LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 14)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
find_package(kolvex 1.0 CONFIG REQUIRED)
add_executable(prog prog.cpp)
target_compile_options(prog PRIVATE -Wall -Wextra -pedantic -Werror)
target_link_libraries(prog PRIVATE kolvex::kolvex)
"""


def test_cxx14_consumer_project_compiles(prefix, tmp_path):
    """kolvex::kolvex raises a C++14 project's C++ to C++17, which kolvex.hpp needs."""
    cmake = tool("cmake", "the C++14 consumer is built with CMake")
    source, build = tmp_path / "src", tmp_path / "build"
    source.mkdir()
    (source / "CMakeLists.txt").write_text(CXX14_PROJECT)
    (source / "prog.cpp").write_text(page_block("cpp", "## C++\n"))
    run([cmake, "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}"])
    run([cmake, "--build", build])
    (command,) = [c["command"] for c in json.loads((build / "compile_commands.json").read_text())]
    assert "-std=c++17" in command.split()
    same_values(run([build / "prog"]), expected_cxx_quick_start_output())


def test_cxx_builds_a_preset_by_name_and_gets_the_python_table(cxx_programs):
    """"best" from its name in C++ (tests/native/rules.cpp): its (x, cos theta)
    table the same doubles as the Python layer's."""
    line = run([cxx_programs / "rules_client"]).splitlines()[0].split()
    assert line[0] == "table"
    p = kolvex_spectrum.physical_param()
    table = kolvex_spectrum.Spectrum(p, "best", aldp=0.1).integrate(
        [p[7], 0.05, 0.3, 0.5, 0.8, 0.99, 1.0], [-1.0, -0.3, 0.0, 0.6, 1.0], 0.9, +1)
    assert [float.fromhex(v) for v in line[1:]] == table.ravel().tolist()


def _python_faults():
    """The faults of tests/native/rules.cpp, each sent through the Python layer."""
    ks = kolvex_spectrum
    p = ks.physical_param()
    born = ks.Spectrum(p, ["ffm0"])
    high_x0 = p.copy()
    high_x0[7] = 1.5
    return {
        "param_size": lambda: ks.Spectrum(p[:10], ["ffm0"]),
        "unknown_term": lambda: ks.Spectrum(p, ["ffm9"]),
        "g_name": lambda: ks.Spectrum(p, ["ffm0", "ggm1"]),
        "unknown_preset_or_term": lambda: ks.Spectrum(p, "second-orde"),
        "duplicate_term": lambda: ks.Spectrum(p, ["ffm0", "ffm1", "ffm0"]),
        "no_terms": lambda: ks.Spectrum(p, []),
        "born_pair": lambda: ks.Spectrum(p, ["ffm0", "fff0"]),
        "first_order_pair": lambda: ks.Spectrum(p, ["ffm0", "fff1", "ffm1"]),
        "needs_aldp": lambda: ks.Spectrum(p, ["ffm0", "ffsp"]),
        "preset_needs_aldp": lambda: ks.Spectrum(p, "second-order"),
        "aldp_nan": lambda: ks.Spectrum(p, ["ffsp"], aldp=math.nan),
        "aldp_inf": lambda: ks.Spectrum(p, ["ffsp"], aldp=-math.inf),
        "polarization": lambda: born.density(0.5, 0.1, 1.5, -1),
        "polarization_nan": lambda: born.density(0.5, 0.1, math.nan, -1),
        "charge": lambda: born.density(0.5, 0.1, 1.0, 0),
        "workers": lambda: born.evaluate(0.5, workers=-3),
        "edges_too_few": lambda: born.integrate([0.5]),
        "edges_nan": lambda: born.integrate([0.5, math.nan]),
        "edges_order": lambda: born.integrate([0.5, 0.4]),
        "edges_below": lambda: born.integrate([0.001, 0.5]),
        "edges_above": lambda: born.integrate([0.5, 1.0 + 1e-9]),
        "cos_edges_below": lambda: born.integrate([0.2, 0.3], [-1.5, 0.0]),
        "x0_range": lambda: ks.Spectrum(high_x0, ["ffm0"]).integrate([0.2, 0.3]),
    }


def test_each_rule_refuses_with_the_same_words_in_cxx_and_python(cxx_programs):
    """Every fault of the rules header's table, through the C++ door and the
    Python one: C++ refuses duplicate terms and a NaN aldp as Python does, and
    every value is printed as Python's repr prints it."""
    lines = run([cxx_programs / "rules_client"]).splitlines()[1:]
    cxx = {name: message for name, _, message in (line.split(" ", 2) for line in lines)}
    python = _python_faults()
    assert set(cxx) == set(python)
    for name, call in python.items():
        with pytest.raises(ValueError) as refused:
            call()
        assert str(refused.value) == cxx[name], name


def test_cxx_prints_doubles_as_python_repr_does(cxx_programs):
    """kolvex::repr, the rules' formatter, against repr(float): random bit
    patterns (every exponent), the ends of positional notation, integers,
    subnormals, the signed zeros and the specials."""
    bits = np.random.default_rng(35).integers(0, 2**64, 4000, dtype=np.uint64)
    values = [float(v) for v in bits.view(np.float64) if not math.isnan(v)]
    values += [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, 2.2250738585072014e-308,
               1.7976931348623157e308, 1e16, 9999999999999998.0, 1e15, 123456789.0, 1e-4,
               9.999999999999999e-05, 1e-5, 0.1, 0.3, 1 / 3, 1.0 + 1e-9, -1.5, 100.0]
    done = subprocess.run([cxx_programs / "rules_client", "repr"], capture_output=True, text=True,
                          input="".join(v.hex() + "\n" for v in values), check=True)
    assert done.stdout.splitlines() == [repr(v) for v in values]
