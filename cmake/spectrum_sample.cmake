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
endif()
