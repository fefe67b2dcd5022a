# The packaging tool's targets, for its native Linux build (packer/CMakeLists.txt)
# and its Windows builds (tools/CMakeLists.txt): the tool's own code as a
# library (the tests use it too) over the portable core, and the executable.
# The kit's version is the version the setup executable carries
# (resources/setup.rc), so the two cannot drift apart.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../resources/setup.rc" tavrix_file_version REGEX "^FILEVERSION ")
string(REGEX REPLACE "^FILEVERSION ([0-9]+),([0-9]+),([0-9]+),[0-9]+.*" "\\1.\\2.\\3" TAVRIX_KIT_VERSION
       "${tavrix_file_version}")
if(NOT TAVRIX_KIT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no FILEVERSION in resources/setup.rc")
endif()

file(GLOB packer_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
list(FILTER packer_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(tavrix_packer STATIC ${packer_sources})
target_link_libraries(tavrix_packer PUBLIC tavrix_portable)
target_include_directories(tavrix_packer PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
add_executable(tavrix-pack "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
target_link_libraries(tavrix-pack PRIVATE tavrix_packer)
target_compile_definitions(tavrix-pack PRIVATE TAVRIX_KIT_VERSION="${TAVRIX_KIT_VERSION}")
