# Delay-import libraries for the system DLLs that are not KnownDLLs on every
# supported Windows. A DLL in the import table is loaded by the Windows loader
# before the entry can narrow the search, and from the executable's own folder
# first (a download folder); a delay import is loaded at its first call through
# the notify hook of src/system/system_library.cpp, from System32 only.
# MinGW's ld has no delay-load switch: dlltool makes these libraries from the
# export lists of the toolchain's own import libraries.
# Each DLL becomes the target delay_<name>, linked in place of <name>.
set(TAVRIX_DELAY_IMPORT_DLLS bcrypt crypt32 secur32 iphlpapi netapi32 comctl32 msimg32)

find_program(TAVRIX_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
find_program(TAVRIX_NM NAMES ${TOOLCHAIN_PREFIX}-nm REQUIRED)
set(delay_dir "${CMAKE_BINARY_DIR}/delay-imports")
file(MAKE_DIRECTORY "${delay_dir}")
foreach(dll IN LISTS TAVRIX_DELAY_IMPORT_DLLS)
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${TAVRIX_NM}" "${import_lib}" OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "cannot read the import library of ${dll}.dll (${import_lib})")
  endif()
  string(REGEX MATCHALL " I __imp_[^\r\n]+" entries "${symbols}")
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^ I __imp_" "" name "${entry}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(REGEX REPLACE "^_" "" name "${name}")  # i686 C names carry an underscore
    endif()
    string(APPEND def "${name}\n")
  endforeach()
  file(WRITE "${delay_dir}/${dll}.def" "${def}")
  set(kill_at)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(kill_at -k)  # import by the undecorated name, as the DLL exports it
  endif()
  set(delay_lib "${delay_dir}/lib${dll}_delay.a")
  execute_process(COMMAND "${TAVRIX_DLLTOOL}" ${kill_at} --input-def "${delay_dir}/${dll}.def" --dllname ${dll}.dll
                          --output-delaylib "${delay_lib}"
                  RESULT_VARIABLE dlltool_status)
  if(NOT dlltool_status EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${dll}.dll")
  endif()
  add_library(delay_${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(delay_${dll} PROPERTIES IMPORTED_LOCATION "${delay_lib}")
endforeach()
