# find_package(TavrixSetup) for makers: the packaging tool of the Tavrix Setup
# kit and tavrix_add_setup(), a build step that packs a product folder into a
# one-file setup.
#
# The packer is a program of the build machine, never of the target: it is
# located beside this file (no find_program, so a cross toolchain's
# CMAKE_FIND_ROOT_PATH cannot re-root it). In a cross build whose toolchain
# sets CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY, find this package with
# NO_CMAKE_FIND_ROOT_PATH or point TavrixSetup_DIR at this folder.
#
# Layouts: the Debian package and `cmake --install` put this file in
# <prefix>/share/cmake/TavrixSetup (packer: <prefix>/bin/tavrix-pack); the
# Windows zip has it in cmake\ beside tavrix-pack.exe.

if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../tavrix-pack.exe")
  get_filename_component(_tavrix_pack "${CMAKE_CURRENT_LIST_DIR}/../tavrix-pack.exe" ABSOLUTE)
else()
  get_filename_component(_tavrix_pack "${CMAKE_CURRENT_LIST_DIR}/../../../bin/tavrix-pack" ABSOLUTE)
endif()
set(TAVRIX_PACK_EXECUTABLE "${_tavrix_pack}" CACHE FILEPATH "the Tavrix Setup packaging tool (a program of the build machine)")
unset(_tavrix_pack)
if(NOT EXISTS "${TAVRIX_PACK_EXECUTABLE}")
  set(TavrixSetup_FOUND FALSE)
  set(TavrixSetup_NOT_FOUND_MESSAGE "the packaging tool is not at ${TAVRIX_PACK_EXECUTABLE}")
  return()
endif()
if(NOT TARGET TavrixSetup::tavrix-pack)
  add_executable(TavrixSetup::tavrix-pack IMPORTED)
  set_target_properties(TavrixSetup::tavrix-pack PROPERTIES IMPORTED_LOCATION "${TAVRIX_PACK_EXECUTABLE}")
endif()

# tavrix_add_setup(<target> PRODUCT_DIR <dir> FOLDER <name> NAME <name> VERSION <x.y.z>
#                  [OUTPUT <file>] [URL <url>] [SUFFIX <text>] [DATE <yyyy-mm-dd>] [64BIT]
#                  [STUB <setup.exe>] [LEVEL <0-9>] [SIGN_COMMAND "<command {in} {out}>"]
#                  [DEPENDS <targets or files>...])
# Adds <target> (built by default) that packs PRODUCT_DIR into OUTPUT
# (default: <target>.exe in the current binary folder) with the kit's stub
# unless STUB is given. It runs on every build (the product folder's content
# is not known to CMake); with SOURCE_DATE_EPOCH set in the build's
# environment the bytes are the same each time. DEPENDS names what fills
# PRODUCT_DIR. SIGN_COMMAND signs the uninstaller and the setup file.
function(tavrix_add_setup target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "64BIT" "PRODUCT_DIR;FOLDER;NAME;VERSION;OUTPUT;URL;SUFFIX;DATE;STUB;LEVEL;SIGN_COMMAND"
                        "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavrix_add_setup: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required PRODUCT_DIR FOLDER NAME VERSION)
    if(NOT arg_${required})
      message(FATAL_ERROR "tavrix_add_setup: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_OUTPUT)
    set(arg_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}.exe")
  endif()
  get_filename_component(arg_OUTPUT "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(arg_PRODUCT_DIR "${arg_PRODUCT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(command "${TAVRIX_PACK_EXECUTABLE}" --quiet --product "${arg_PRODUCT_DIR}" --output "${arg_OUTPUT}"
      --folder "${arg_FOLDER}" --name "${arg_NAME}" --version "${arg_VERSION}")
  foreach(option URL SUFFIX DATE STUB LEVEL SIGN_COMMAND)
    if(DEFINED arg_${option})
      string(TOLOWER "${option}" switch)
      string(REPLACE "_" "-" switch "${switch}")
      list(APPEND command "--${switch}" "${arg_${option}}")
    endif()
  endforeach()
  if(arg_64BIT)
    list(APPEND command --64bit)
  endif()
  add_custom_target(${target} ALL COMMAND ${command} BYPRODUCTS "${arg_OUTPUT}"
                    COMMENT "Packing ${arg_NAME} ${arg_VERSION} into ${arg_OUTPUT}" VERBATIM)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  set_target_properties(${target} PROPERTIES TAVRIX_SETUP_FILE "${arg_OUTPUT}")
endfunction()
