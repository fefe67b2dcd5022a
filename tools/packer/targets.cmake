# The packaging tool's targets, for its native Linux build (packer/CMakeLists.txt)
# and its Windows builds (tools/CMakeLists.txt): the tool's own code as a
# library (the tests use it too) over the portable core, and the executable.
file(GLOB packer_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
list(FILTER packer_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(tavrix_packer STATIC ${packer_sources})
target_link_libraries(tavrix_packer PUBLIC tavrix_portable)
target_include_directories(tavrix_packer PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
add_executable(tavrix-pack "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
target_link_libraries(tavrix-pack PRIVATE tavrix_packer)
