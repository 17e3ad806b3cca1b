# kolvex_spectrum._sample_core: the event generator of kolvex/sample.hpp for
# Spectrum.sample, on the same numerical objects as the modules; installed
# into the kolvex_spectrum package.
Python_add_library(kolvex_spectrum_sample MODULE WITH_SOABI
  ${PROJECT_SOURCE_DIR}/kolvexmodule/spectrum_sample.cpp
  $<TARGET_OBJECTS:kolvex_objects>)
set_target_properties(kolvex_spectrum_sample PROPERTIES OUTPUT_NAME _sample_core)
target_include_directories(kolvex_spectrum_sample PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kolvex_spectrum_sample PRIVATE Python::NumPy)
target_compile_options(kolvex_spectrum_sample PRIVATE -ffp-contract=off -Wall -Wextra)
if(DEFINED SKBUILD)
  install(TARGETS kolvex_spectrum_sample LIBRARY DESTINATION kolvex_spectrum)
else()
  # A build tree serves as a package directory too (PYTHONPATH=build, as the
  # sanitizer and reliability runs use it): the module beside a copy of the
  # package's Python files.
  set_target_properties(kolvex_spectrum_sample PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/kolvex_spectrum)
  file(GLOB _kolvex_spectrum_py ${PROJECT_SOURCE_DIR}/kolvex_spectrum/*.py)
  add_custom_target(kolvex_spectrum_py ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_kolvex_spectrum_py}
            ${PROJECT_BINARY_DIR}/kolvex_spectrum/)
endif()
