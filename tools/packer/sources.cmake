# The platform-neutral sources of the packaging tool, shared by its native
# Linux build (tools/packer) and its Windows build (tools/CMakeLists.txt).
get_filename_component(TAVRIX_SRC_DIR "${CMAKE_CURRENT_LIST_DIR}/../../src" ABSOLUTE)
set(TAVRIX_PACKER_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/main.cpp"
  "${TAVRIX_SRC_DIR}/package/package_builder.cpp"
  "${TAVRIX_SRC_DIR}/package/sevenzip_writer.cpp"
  "${TAVRIX_SRC_DIR}/system/md5.cpp")
