# kolvex_spectrum: the physics layer, a Python package over the header-only
# C++ layers, with its compiled parts inside it:
#
#   _evaluate        physical parameters, composed spectra, the decay density
#   _integrate_core  bin integrals (include/kolvex/integrate.hpp)
#   _sample_core     event generation (include/kolvex/sample.hpp)
#
# Each is built from the same numerical objects as kolvex, with contraction
# off like them, so the header-only layers give the entry points' bits, and
# holds the fast evaluation (include/kolvex/fast.hpp, src/fast.cpp) for
# precision="fast".  A
# build tree serves as a package directory too (PYTHONPATH=build, as the
# sanitizer and reliability runs use it): the compiled parts beside a copy of
# the package's Python files.
set(KOLVEX_SPECTRUM_BUILD_DIR ${PROJECT_BINARY_DIR}/kolvex_spectrum)

function(kolvex_spectrum_module target output source)
  Python_add_library(${target} MODULE WITH_SOABI
    ${PROJECT_SOURCE_DIR}/python/kolvex_spectrum/${source}
    $<TARGET_OBJECTS:kolvex_objects>
    $<TARGET_OBJECTS:kolvex_fast_objects>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${KOLVEX_SPECTRUM_BUILD_DIR})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE Python::NumPy ${KOLVEX_LIBMVEC})
  target_compile_options(${target} PRIVATE -ffp-contract=off -Wall -Wextra)
  if(DEFINED SKBUILD)
    install(TARGETS ${target} LIBRARY DESTINATION kolvex_spectrum)
  endif()
endfunction()

kolvex_spectrum_module(kolvex_spectrum_evaluate _evaluate spectrum_evaluate.cpp)
kolvex_spectrum_module(kolvex_spectrum_integrate _integrate_core spectrum_integrate.cpp)
kolvex_spectrum_module(kolvex_spectrum_sample _sample_core spectrum_sample.cpp)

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
