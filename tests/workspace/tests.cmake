# The page server's tests talk to it over loopback HTTP with libcurl.
foreach(_t workspace_page_server_itest)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE CURL::libcurl)
  endif()
endforeach()
# The price-table tests open the real libFolioset.so from the program folder.
foreach(_t workspace_price_tables_test workspace_price_tables_itest workspace_price_tables_checks_test workspace_price_tables_build_test
    workspace_price_actions_test)
  quenby_test_needs(${_t} Folioset)
endforeach()
