# libtiff is the oracle of the CCITT coder tests.
find_package(TIFF REQUIRED)
target_link_libraries(pdf_ccitt_test PRIVATE TIFF::TIFF)
