# kolvex_spectrum._integrate_core: the bin integrals of kolvex/integrate.hpp
# for the physics layer.  Built from the same numerical objects as kolvex, with
# contraction off like them, and installed inside the package.
Python_add_library(kolvex_spectrum_integrate MODULE WITH_SOABI
  ${PROJECT_SOURCE_DIR}/kolvexmodule/spectrum_integrate.cpp
  $<TARGET_OBJECTS:kolvex_objects>)
set_target_properties(kolvex_spectrum_integrate PROPERTIES OUTPUT_NAME _integrate_core)
target_include_directories(kolvex_spectrum_integrate PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kolvex_spectrum_integrate PRIVATE Python::NumPy)
target_compile_options(kolvex_spectrum_integrate PRIVATE -ffp-contract=off -Wall -Wextra)
if(DEFINED SKBUILD)
  install(TARGETS kolvex_spectrum_integrate LIBRARY DESTINATION kolvex_spectrum)
endif()
