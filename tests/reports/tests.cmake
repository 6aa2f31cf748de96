# The layout tests drive the report code directly; the export tests load libFolioset.so with
# dlopen as the client does.
file(GLOB _report_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/reports/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/reports/*_itest.cpp)
foreach(_src ${_report_tests})
  get_filename_component(_name ${_src} NAME_WE)
  target_link_libraries(reports_${_name} PRIVATE folioset_reports ${CMAKE_DL_LIBS})
endforeach()
