# kolvex_spectrum: the physics layer, a Python package over the header-only
# C++ layers, with its one compiled part inside it, _core (core.cpp): the
# native Spectrum over include/kolvex/physics.hpp, bound with pybind11.
#
# It is built from the same numerical objects as kolvex, with contraction
# off like them, so the header-only layers give the entry points' bits, and
# holds the fast evaluation (include/kolvex/fast.hpp, src/fast.cpp) for
# precision="fast".  A build tree serves as a package directory too
# (PYTHONPATH=build, as the sanitizer and reliability runs use it): the
# compiled part beside a copy of the package's Python files.
set(KOLVEX_SPECTRUM_BUILD_DIR ${PROJECT_BINARY_DIR}/kolvex_spectrum)

# pybind11 from the build requirements, or, in a plain CMake build (the
# sanitizer runs), from the interpreter's environment (the test extra).
if(NOT pybind11_DIR)
  execute_process(COMMAND ${Python_EXECUTABLE} -m pybind11 --cmakedir
    OUTPUT_VARIABLE pybind11_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_package(pybind11 CONFIG REQUIRED)
Python_add_library(kolvex_spectrum_core MODULE WITH_SOABI
  ${PROJECT_SOURCE_DIR}/python/kolvex_spectrum/core.cpp
  $<TARGET_OBJECTS:kolvex_objects>
  $<TARGET_OBJECTS:kolvex_fast_objects>)
set_target_properties(kolvex_spectrum_core PROPERTIES OUTPUT_NAME _core
  LIBRARY_OUTPUT_DIRECTORY ${KOLVEX_SPECTRUM_BUILD_DIR})
target_include_directories(kolvex_spectrum_core PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kolvex_spectrum_core PRIVATE pybind11::headers Python::NumPy ${KOLVEX_LIBMVEC})
target_compile_options(kolvex_spectrum_core PRIVATE -ffp-contract=off -Wall -Wextra)
if(DEFINED SKBUILD)
  install(TARGETS kolvex_spectrum_core LIBRARY DESTINATION kolvex_spectrum)
endif()

if(DEFINED SKBUILD)
  # The package with its type stubs of the compiled parts and py.typed (mypy).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/kolvex_spectrum DESTINATION .
    FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed")
else()
  file(GLOB _kolvex_spectrum_py ${PROJECT_SOURCE_DIR}/python/kolvex_spectrum/*.py)
  file(GLOB _kolvex_spectrum_cli_py ${PROJECT_SOURCE_DIR}/python/kolvex_spectrum/cli/*.py)
  add_custom_target(kolvex_spectrum_py ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_kolvex_spectrum_py}
            ${KOLVEX_SPECTRUM_BUILD_DIR}/
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KOLVEX_SPECTRUM_BUILD_DIR}/cli
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_kolvex_spectrum_cli_py}
            ${KOLVEX_SPECTRUM_BUILD_DIR}/cli/)
endif()
