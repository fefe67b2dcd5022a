# Delay-import libraries for the system DLLs that are not KnownDLLs on every
# supported Windows. A DLL in the import table is loaded by the Windows loader
# before the entry can narrow the search, and from the executable's own folder
# first (a download folder); a delay import is loaded at its first call through
# the notify hook of src/system/system_library.cpp, from System32 only.
# MinGW's ld has no delay-load switch: dlltool makes these libraries from the
# export lists of the toolchain's own import libraries.
# The shell, COM and socket DLLs are KnownDLLs, but the first paint needs none
# of them: as delay imports they (and what they load in turn) are loaded after
# the window is shown, or never in a run that does not call them.
# Each DLL becomes the target delay_<name>, linked in place of <name>.
set(TAVRIX_DELAY_IMPORT_DLLS bcrypt crypt32 secur32 iphlpapi netapi32 comctl32 msimg32 wintrust
    shell32 ole32 shlwapi ws2_32)

find_program(TAVRIX_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
find_program(TAVRIX_NM NAMES ${TOOLCHAIN_PREFIX}-nm REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(delay_dir "${CMAKE_BINARY_DIR}/delay-imports")
file(MAKE_DIRECTORY "${delay_dir}")

# A caller compiled with the system headers' dllimport reaches a function
# through its slot (__imp_<name>) only. The i686 linker then leaves out the
# member's lazy-load stub (the thunk <name>, whose address the slot holds until
# the first call), and the slot stays zero: the first call jumps to address 0.
# x86_64 keeps it. Every thunk whose slot the prebuilt dependencies (libcurl)
# use is asked for by name (-u), and so is every function below that the
# project calls through a header that declares it dllimport (the shell's, COM's
# and shlwapi's do; wintrust's, iphlpapi's and netapi32's do not). The slots
# are checked after the link (tavrix_check_delay_slots below): a call added
# without its name here fails the build, naming the slot.
set(TAVRIX_DELAY_OWN_CALLS
    CoCreateGuid CoCreateInstance CoInitialize CoInitializeEx CoTaskMemFree CoUninitialize CreateStreamOnHGlobal
    GetHGlobalFromStream CommandLineToArgvW SHBrowseForFolderW SHGetFolderPathW SHGetKnownFolderPath
    SHGetPathFromIDListW ShellExecuteExW ShellExecuteW AssocQueryStringW)
file(GLOB dependency_libs "${DEPS_PREFIX}/lib/*.a")
set(dependency_imports)
foreach(library IN LISTS dependency_libs)
  execute_process(COMMAND "${TAVRIX_NM}" -u "${library}" OUTPUT_VARIABLE undefined RESULT_VARIABLE nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${library}")
  endif()
  string(REGEX MATCHALL "__imp_[^\r\n ]+" found "${undefined}")
  list(APPEND dependency_imports ${found})
endforeach()
list(REMOVE_DUPLICATES dependency_imports)
foreach(dll IN LISTS TAVRIX_DELAY_IMPORT_DLLS)
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${TAVRIX_NM}" "${import_lib}" OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "cannot read the import library of ${dll}.dll (${import_lib})")
  endif()
  string(REGEX MATCHALL " I __imp_[^\r\n]+" entries "${symbols}")
  set(kept_thunks)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^ I " "" slot "${entry}")
    string(REGEX REPLACE "^__imp__?([^@]+).*$" "\\1" bare "${slot}")
    if(slot IN_LIST dependency_imports OR bare IN_LIST TAVRIX_DELAY_OWN_CALLS)
      string(REGEX REPLACE "^__imp_" "" thunk "${slot}")
      list(APPEND kept_thunks "-Wl,-u,${thunk}")
    endif()
  endforeach()
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^ I __imp_" "" name "${entry}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND name MATCHES "^_")
      # i686 C names carry one underscore (ws2_32's __WSAFDIsSet keeps its own
      # two): one character off, not every leading underscore.
      string(SUBSTRING "${name}" 1 -1 name)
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
                          --output-delaylib "${delay_lib}.new"
                  RESULT_VARIABLE dlltool_status)
  if(NOT dlltool_status EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${dll}.dll")
  endif()
  # Replaced only when it changed: every configure would otherwise relink every program.
  file(COPY_FILE "${delay_lib}.new" "${delay_lib}" ONLY_IF_DIFFERENT)
  file(REMOVE "${delay_lib}.new")
  add_library(delay_${dll} STATIC IMPORTED GLOBAL)
  list(APPEND TAVRIX_DELAY_IMPORT_LIBS "${delay_lib}")
  set_target_properties(delay_${dll} PROPERTIES IMPORTED_LOCATION "${delay_lib}" INTERFACE_LINK_OPTIONS "${kept_thunks}")
endforeach()

# tavrix_check_delay_slots(<target> <map name>): a linker map <map name>.map in
# the current binary folder and, after every link, the check that each
# delay-import slot holds the address of its lazy-load stub
# (cmake/check_delay_slots.py). A slot left zero sends the
# first call through it to address 0; the check deletes such an executable, so
# the build fails and produces no binary.
function(tavrix_check_delay_slots target map_name)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${map_name}.map")
  target_link_options(${target} PRIVATE "-Wl,-Map=${map}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/cmake/check_delay_slots.py" "$<TARGET_FILE:${target}>" "${map}"
            ${TAVRIX_DELAY_IMPORT_LIBS}
    VERBATIM)
endfunction()
