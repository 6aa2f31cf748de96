# The layout tests drive the report code directly; the export tests load libFolioset.so with
# dlopen as the client does.
file(GLOB _report_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/reports/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/reports/*_itest.cpp)
foreach(_src ${_report_tests})
  get_filename_component(_name ${_src} NAME_WE)
  target_link_libraries(reports_${_name} PRIVATE folioset_reports ${CMAKE_DL_LIBS})
endforeach()

# Under the sanitizers the library wants their runtime loaded first; Python, which loads it in
# the stress test, is not built with it, so the test preloads the runtime into Python, and the
# C++ runtime with it: the sanitizer's exception hook is bound when it starts.
if(QUENBY_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE _rt_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(_asan_runtime ${_rt_dir}/libclang_rt.asan-x86_64.so)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE _asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  target_compile_definitions(reports_layout_stress_test PRIVATE
    QUENBY_SANITIZER_PRELOAD="${_asan_runtime} libstdc++.so.6")
endif()

# The export tests load the shared library from the program folder.
quenby_test_needs(reports_exports_test Folioset)
quenby_test_needs(reports_export_checks_test Folioset)
