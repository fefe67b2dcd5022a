# The maker's kit, installed by `cmake --install` of the native packer build:
#   bin/tavrix-pack
#   share/tavrix-setup/stubs/setup.exe       the i686 release setup (TAVRIX_KIT_STUB)
#   share/doc/tavrix-setup/                  the maker's README and the licence notices
#   share/man/man1/tavrix-pack.1
#   share/cmake/TavrixSetup/                 find_package(TavrixSetup)
# scripts/build.sh passes the stub and the dependency sources; without them
# only the packer is built, as before.
set(TAVRIX_KIT_STUB "" CACHE FILEPATH "the i686 release setup.exe the kit ships")
set(TAVRIX_DEPS_SOURCES "" CACHE PATH "the Debian source trees of the linked libraries (notices)")
if(NOT TAVRIX_KIT_STUB)
  return()
endif()
if(NOT TAVRIX_DEPS_SOURCES)
  message(FATAL_ERROR "TAVRIX_DEPS_SOURCES is not set: the kit cannot ship without the libraries' notices")
endif()
get_filename_component(kit_packaging "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
set(kit_notices "${CMAKE_BINARY_DIR}/kit-notices")
execute_process(COMMAND "${kit_packaging}/collect-notices.sh" "${TAVRIX_DEPS_SOURCES}" "${kit_notices}"
                RESULT_VARIABLE notices_result)
if(NOT notices_result EQUAL 0)
  message(FATAL_ERROR "the licence notices could not be collected")
endif()

include(CMakePackageConfigHelpers)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/TavrixSetupConfigVersion.cmake"
  VERSION "${TAVRIX_KIT_VERSION}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

install(TARGETS tavrix-pack RUNTIME DESTINATION bin)
install(FILES "${TAVRIX_KIT_STUB}" DESTINATION share/tavrix-setup/stubs RENAME setup.exe)
install(FILES "${kit_packaging}/README.makers.md" DESTINATION share/doc/tavrix-setup RENAME README.md)
install(DIRECTORY "${kit_notices}/" DESTINATION share/doc/tavrix-setup/notices)
install(FILES "${kit_packaging}/tavrix-pack.1" DESTINATION share/man/man1)
install(FILES "${kit_packaging}/cmake/TavrixSetupConfig.cmake" "${CMAKE_BINARY_DIR}/TavrixSetupConfigVersion.cmake"
        DESTINATION share/cmake/TavrixSetup)
