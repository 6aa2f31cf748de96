# The program built through its composition root and driven with QTest against the simulator;
# its folder borrows libFolioset.so and web/ from the program folder.
find_package(Qt6 REQUIRED COMPONENTS Test)
file(GLOB _app_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*_guitest.cpp)
foreach(_src ${_app_tests})
  get_filename_component(_exe ${_src} NAME_WE)
  target_link_libraries(app_${_exe} PRIVATE Qt6::Test)
  add_dependencies(app_${_exe} Quenby platform-sim)
  # The program fixture lays out the shipped program's folder as scripts/run.sh does.
  file(READ ${_src} _text)
  if(_text MATCHES "support/program_fixture.h")
    quenby_test_needs(app_${_exe} platform-sim Quenby Folioset dist_web)
  endif()
endforeach()
# The preview windows' test makes the price tables' QR picture with libjpeg.
if(TARGET app_bid_preview_guitest)
  target_link_libraries(app_bid_preview_guitest PRIVATE JPEG::JPEG)
endif()
