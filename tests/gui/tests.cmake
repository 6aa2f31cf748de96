# The widget tests drive windows with QTest.
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(_t gui_hrpt_host_guitest gui_hrpt_phone_guitest gui_workspace_tree_view_guitest)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE Qt6::Test)
  endif()
endforeach()
# The phone flow runs against the simulator's cloud service.
quenby_test_needs(gui_hrpt_phone_guitest platform-sim)
# The main window: clicks through QTest, the program against the simulator.
quenby_test_needs(gui_main_window_guitest Quenby platform-sim)
if(TARGET gui_main_window_guitest)
  target_link_libraries(gui_main_window_guitest PRIVATE Qt6::Test)
endif()
# The quotation browser: real pages in Qt WebEngine, offscreen.
if(TARGET gui_quotation_browser_guitest)
  target_link_libraries(gui_quotation_browser_guitest PRIVATE Qt6::Test)
  add_dependencies(gui_quotation_browser_guitest platform-sim)
endif()
# The login window against the simulator, and the program started from dist/.
quenby_test_needs(gui_login_guitest Quenby platform-sim)
if(TARGET gui_login_guitest)
  target_link_libraries(gui_login_guitest PRIVATE Qt6::Test)
endif()
# Dialogs, the export-folder window and the help page on the desktop.
if(TARGET gui_desktop_guitest)
  target_link_libraries(gui_desktop_guitest PRIVATE Qt6::Test)
endif()
