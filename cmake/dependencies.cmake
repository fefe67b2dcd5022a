# Imported targets for the libraries in DEPS_PREFIX. Only the adapters that
# need a library link it: the 7z adapter the LZMA SDK, the HTTP adapter
# libcurl, the report code cJSON and minizip.
include("${CMAKE_CURRENT_LIST_DIR}/delay_imports.cmake")

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(dep_lzmasdk STATIC IMPORTED GLOBAL)
set_target_properties(dep_lzmasdk PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/liblzmasdk.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include/lzma"
  INTERFACE_COMPILE_DEFINITIONS "Z7_PPMD_SUPPORT")

add_library(dep_cjson STATIC IMPORTED GLOBAL)
set_target_properties(dep_cjson PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libcjson.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include/cjson"
  INTERFACE_COMPILE_DEFINITIONS "CJSON_HIDE_SYMBOLS")

add_library(dep_minizip STATIC IMPORTED GLOBAL)
set_target_properties(dep_minizip PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libminizip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include/minizip"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

add_library(dep_curl STATIC IMPORTED GLOBAL)
set_target_properties(dep_curl PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
  INTERFACE_LINK_LIBRARIES "delay_ws2_32;delay_crypt32;delay_bcrypt;delay_secur32;advapi32;normaliz;delay_iphlpapi")

if(TAVRIX_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
