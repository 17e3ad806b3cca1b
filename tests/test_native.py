"""kolvex for C, C++ and Fortran programs: the native library built and
installed with plain CMake (no Python in that build) into a temporary prefix,
then used by a C program through pkg-config, by C++ programs through the CMake
package and by a Fortran program calling the entry points as external
functions.  The programs are in tests/native, the reference values they check
in tests/reference.txt."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
NATIVE = ROOT / "tests" / "native"
REFERENCE = ROOT / "tests" / "reference.txt"
ENTRY_POINTS = re.findall(r"KOLVEX_API double (\w+_)\(",
                          (ROOT / "kolvex" / "kolvex.h").read_text())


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
    for header in ("kolvex.h", "kolvex.hpp", "catalogue.def", "catalogue.hpp"):
        assert (prefix / "include" / "kolvex" / header).is_file()
    for name in ("kolvexConfig.cmake", "kolvexConfigVersion.cmake",
                 "kolvexTargets.cmake"):
        assert (libdir / "cmake" / "kolvex" / name).is_file()
    assert (libdir / "pkgconfig" / "kolvex.pc").is_file()
    assert os.readlink(libdir / "libkolvex.so") == "libkolvex.so.1"
    assert (libdir / "libkolvex.so.1").resolve().name == "libkolvex.so.1.0.0"


def test_soname(libdir):
    readelf = tool("readelf", "binutils is needed to inspect the library")
    dynamic = run([readelf, "-d", libdir / "libkolvex.so"])
    assert "Library soname: [libkolvex.so.1]" in dynamic


def test_exports_exactly_the_entry_points(libdir):
    assert len(ENTRY_POINTS) == 41
    nm = tool("nm", "binutils is needed to inspect the library")
    table = run([nm, "-D", "--defined-only", libdir / "libkolvex.so"])
    exported = [line.split()[-1].split("@")[0] for line in table.splitlines()]
    assert sorted(exported) == sorted(ENTRY_POINTS)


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


def test_fortran_client(tmp_path, pkg_env):
    gfortran = tool("gfortran", "the Fortran client needs it; the project's "
                    "setup installs it (apt-get install -y gfortran)")
    program = tmp_path / "fortran_client"
    libdir, = pkg_config(pkg_env, "--variable=libdir")
    run([gfortran, "-std=f2008", "-Wall", "-Wextra", "-Werror",
         NATIVE / "client.f90", "-o", program,
         *pkg_config(pkg_env, "--libs"), f"-Wl,-rpath,{libdir}"])
    print(run([program, REFERENCE]))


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
