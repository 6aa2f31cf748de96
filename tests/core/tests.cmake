# The integration tests read platform-sim's journal over libcurl.
foreach(_t core_http_interact_itest)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE CURL::libcurl)
  endif()
endforeach()
