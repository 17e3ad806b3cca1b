# kolvex_spectrum._evaluate: the compiled part of the physics layer (physical
# parameters, composed spectra and the decay density) over kolvex/physics.hpp,
# built from the same numerical objects as the other modules; installed into
# the package kolvex_spectrum in a wheel.
Python_add_library(kolvex_spectrum_evaluate MODULE WITH_SOABI
  ${PROJECT_SOURCE_DIR}/kolvexmodule/spectrum_evaluate.cpp
  $<TARGET_OBJECTS:kolvex_objects>)
set_target_properties(kolvex_spectrum_evaluate PROPERTIES OUTPUT_NAME _evaluate)
target_include_directories(kolvex_spectrum_evaluate PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kolvex_spectrum_evaluate PRIVATE Python::NumPy)
target_compile_options(kolvex_spectrum_evaluate PRIVATE -ffp-contract=off -Wall -Wextra)
if(DEFINED SKBUILD)
  install(TARGETS kolvex_spectrum_evaluate LIBRARY DESTINATION kolvex_spectrum)
endif()
# The package in the build tree as well, so that PYTHONPATH=<build> (the
# sanitizer and reliability runs) imports kolvex_spectrum with this module.
set_target_properties(kolvex_spectrum_evaluate PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/kolvex_spectrum)
file(GLOB _kolvex_spectrum_py CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kolvex_spectrum/*.py)
foreach(_py ${_kolvex_spectrum_py})
  get_filename_component(_name ${_py} NAME)
  configure_file(${_py} ${PROJECT_BINARY_DIR}/kolvex_spectrum/${_name} COPYONLY)
endforeach()
