# kolvex_ufuncs: the functions of kolvex as NumPy ufuncs.  Built from kolvex's
# function table and the same numerical objects, so both modules give the same
# doubles; installed beside kolvex in a wheel.
Python_add_library(kolvex_ufuncs MODULE WITH_SOABI
  ${PROJECT_SOURCE_DIR}/python/kolvex_ufuncs/ufuncs.cpp
  ${PROJECT_SOURCE_DIR}/python/kolvex/table.cpp
  $<TARGET_OBJECTS:kolvex_objects>)
target_include_directories(kolvex_ufuncs PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kolvex_ufuncs PRIVATE Python::NumPy)
# Contraction off as in kolvex_objects (see kolvex_module).
target_compile_options(kolvex_ufuncs PRIVATE -ffp-contract=off -Wall -Wextra)
if(DEFINED SKBUILD)
  install(TARGETS kolvex_ufuncs LIBRARY DESTINATION .)
endif()
