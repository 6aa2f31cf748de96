# The widget tests drive windows with QTest.
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(_t gui_hrpt_host_guitest gui_hrpt_phone_guitest)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE Qt6::Test)
  endif()
endforeach()
