# The widget tests drive windows with QTest.
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(_t gui_hrpt_host_guitest gui_hrpt_phone_guitest)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE Qt6::Test)
  endif()
endforeach()
# The phone flow runs against the simulator's cloud service.
if(TARGET gui_hrpt_phone_guitest)
  add_dependencies(gui_hrpt_phone_guitest platform-sim)
endif()
