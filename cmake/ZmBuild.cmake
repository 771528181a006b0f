# Shared compile settings and the helpers every module uses to declare tests,
# fuzz targets and benchmarks.

set(ZM_WARNINGS -Wall -Wextra)
# GCC 12 at -O3 reports overlapping copies inside libstdc++'s string concatenation
# (`"x" + std::string(...)`) that cannot happen; GCC 13 no longer does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZM_WARNINGS -Wno-restrict)
endif()
if(ZM_WERROR)
  list(APPEND ZM_WARNINGS -Werror)
endif()

# The invariant checks of platform/debug_assert.h are on in the sanitizer builds.
if(ZM_SANITIZE OR ZM_SANITIZE_THREAD)
  add_compile_definitions(ZM_DEBUG_ASSERTS)
endif()

if(ZM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZM_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZM_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zm_module_options(<target>): warnings for our own code.
function(zm_module_options target)
  target_compile_options(${target} PRIVATE ${ZM_WARNINGS})
endfunction()

# zm_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable registered as one CTest test per suite run.
function(zm_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zm_module_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main
                                        Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT
                                          "ZM_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENVIRONMENT}")
endfunction()

# zm_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir> [SECONDS n])
# With ZM_FUZZ a libFuzzer binary that the test command runs for a bounded time over its
# checked-in corpus; without it, a plain driver that replays the corpus once (label unit).
set(ZM_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs in the test command")
function(zm_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZM_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    zm_module_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     ${PROJECT_SOURCE_DIR}/tools/run_fuzzer.sh $<TARGET_FILE:${name}>
                     ${ARG_CORPUS} ${work} ${ZM_FUZZ_SECONDS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz_replay_main.cpp)
    zm_module_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS unit)
  endif()
endfunction()

# The modules of `modules` that `python` cannot import, joined with ", ", in `out`.
function(zm_python_missing python modules out)
  set(missing "")
  foreach(module IN LISTS modules)
    execute_process(COMMAND ${python} -c "import ${module}" RESULT_VARIABLE rc
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      list(APPEND missing ${module})
    endif()
  endforeach()
  list(JOIN missing ", " missing)
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# zm_choose_python3(REQUIRES <module>=<Debian package> ...)
# Sets Python3_EXECUTABLE (before find_package(Python3)) to an interpreter that can import
# every module the Python checks need. One named with -DPython3_EXECUTABLE must have them;
# otherwise the first python3 on the path that has them is taken, then /usr/bin/python3 or
# /usr/local/bin/python3, so an interpreter without them earlier on the path is passed over.
# When none has them the configure stops, naming the modules and the packages that bring them.
function(zm_choose_python3)
  cmake_parse_arguments(ARG "" "" "REQUIRES" ${ARGN})
  set(modules "")
  set(install "")
  foreach(req IN LISTS ARG_REQUIRES)
    string(REGEX REPLACE "=.*" "" module "${req}")
    string(REGEX REPLACE "^[^=]*=" "" package "${req}")
    list(APPEND modules ${module})
    list(APPEND install "${module} (Debian package ${package}: apt-get install ${package})")
  endforeach()
  list(JOIN install ", " install)

  if(Python3_EXECUTABLE)
    if(NOT EXISTS "${Python3_EXECUTABLE}" OR IS_DIRECTORY "${Python3_EXECUTABLE}")
      message(FATAL_ERROR
              "Python3_EXECUTABLE ${Python3_EXECUTABLE} is not a program (give its full path).")
    endif()
    zm_python_missing(${Python3_EXECUTABLE} "${modules}" missing)
    if(missing)
      message(FATAL_ERROR
              "Python3_EXECUTABLE ${Python3_EXECUTABLE} cannot import ${missing}, which the "
              "Python checks need. Install ${install}, or name an interpreter that has it "
              "with -DPython3_EXECUTABLE=<path>.")
    endif()
    return()
  endif()

  cmake_path(CONVERT "$ENV{PATH}" TO_CMAKE_PATH_LIST dirs NORMALIZE)
  set(candidates "")
  foreach(dir IN LISTS dirs)
    if(dir AND EXISTS "${dir}/python3" AND NOT IS_DIRECTORY "${dir}/python3")
      list(APPEND candidates "${dir}/python3")
    endif()
  endforeach()
  foreach(python /usr/bin/python3 /usr/local/bin/python3)
    if(EXISTS ${python})
      list(APPEND candidates ${python})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES candidates)

  set(passed "")
  foreach(python IN LISTS candidates)
    zm_python_missing(${python} "${modules}" missing)
    if(NOT missing)
      if(passed)
        list(JOIN passed "; " passed)
        message(STATUS "Python 3 of the checks: ${python} (passed over: ${passed})")
      endif()
      set(Python3_EXECUTABLE ${python} CACHE FILEPATH "Python 3 of the Python checks")
      return()
    endif()
    list(APPEND passed "${python} cannot import ${missing}")
  endforeach()
  if(NOT candidates)
    set(passed "no python3 on the path")
  endif()
  list(JOIN passed "\n  " passed)
  message(FATAL_ERROR
          "No Python 3 interpreter can import what the Python checks need:\n  ${passed}\n"
          "Install ${install}, or name an interpreter that has it with "
          "-DPython3_EXECUTABLE=<path>.")
endfunction()

# zm_add_python_test(<name> SCRIPT <file> [ARGS ...] [LABELS ...] [DEPENDS targets])
function(zm_add_python_test name)
  cmake_parse_arguments(ARG "" "SCRIPT" "ARGS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS interop)
  endif()
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${ARG_SCRIPT} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# zm_add_plugin(<name> SOURCES ... [LIBS ...])
# An output plug-in: a MODULE library "<name>.i32" (no "lib" prefix) built with hidden
# visibility, whose only export is PLUGIN (also for code of static libraries linked in).
function(zm_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ZM_PLUGIN_TARGETS ${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".i32"
                        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  target_link_libraries(${name} PRIVATE zm_plugin_api ${ARG_LIBS})
  zm_module_options(${name})
endfunction()

# zm_add_module(<target> [PUBLIC libs...] [PRIVATE libs...] [EXCLUDE sources...])
# A module library of the folder it is called in: every src/*.cpp (less EXCLUDE), public
# headers in include/, private ones in src/; its tests/ and fuzz/ folders join the build when
# they exist.
function(zm_add_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zm_module_options(${target})
endfunction()

# zm_add_avx2_kernels(<target> <sources>...)
# The AVX2 kernel files of a target (see platform/simd.h): on x86-64 with GCC or Clang they are
# compiled for AVX2 and the target gets ZM_HAVE_AVX2_KERNELS, so that its base build may
# choose them on processors that have AVX2; elsewhere they compile to nothing.
function(zm_add_avx2_kernels target)
  target_link_libraries(${target} PRIVATE zm_simd)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64"
     AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -mavx2)
    target_compile_definitions(${target} PRIVATE ZM_HAVE_AVX2_KERNELS)
  endif()
endfunction()

# zm_add_module_subfolders(): the tests/ and fuzz/ folders of the module folder it is called
# in, after the module's targets are declared.
macro(zm_add_module_subfolders)
  foreach(sub tests fuzz)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endmacro()

# zm_add_module_tests(<name> LIBS ... [ENVIRONMENT ...] [INTEROP_ENVIRONMENT ...])
# The tests of a module, in the folder it is called in: every *_test.cpp forms the program
# <name>_tests (label unit), every *_interop_test.cpp the program <name>_interop_tests that
# needs the independent tools (label interop); support/*.cpp helps both.
function(zm_add_module_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT;INTEROP_ENVIRONMENT" ${ARGN})
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB interop CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_interop_test.cpp)
  list(REMOVE_ITEM unit ${interop} "")
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(unit)
    zm_add_gtest(${name}_tests SOURCES ${unit} ${helpers} LIBS ${ARG_LIBS} zm_testsupport
                 ENVIRONMENT ${ARG_ENVIRONMENT})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(interop)
    zm_add_gtest(${name}_interop_tests SOURCES ${interop} ${helpers}
                 LIBS ${ARG_LIBS} zm_testsupport LABELS interop
                 ENVIRONMENT "ZM_PYTHON=${Python3_EXECUTABLE}" ${ARG_INTEROP_ENVIRONMENT})
    target_include_directories(${name}_interop_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# zm_add_module_fuzzers(LIBS ...)
# One fuzz target per fuzz_<name>.cpp of the folder it is called in, run over the checked-in
# corpus in corpus/<name>/.
function(zm_add_module_fuzzers)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" corpus ${name})
    zm_add_fuzzer(${name} SOURCES ${src} LIBS ${ARG_LIBS} zm_testsupport
                  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpus})
  endforeach()
endfunction()

# zm_use_test_plugin(<test target>)
# The test program drives the scriptable test output plug-in (and the library without
# PLUGIN): it gets the script slot the plug-in reads, exported by a dynamic symbol list, and
# the paths of both libraries.
function(zm_use_test_plugin target)
  set(dir ${PROJECT_SOURCE_DIR}/tools/testsupport/test_plugin)
  target_sources(${target} PRIVATE ${dir}/script.cpp)
  add_dependencies(${target} test_plugin no_entry_plugin)
  target_link_options(${target} PRIVATE -Wl,--dynamic-list=${dir}/test_exports.list)
  target_compile_definitions(${target} PRIVATE
    ZM_TEST_PLUGIN="$<TARGET_FILE:test_plugin>"
    ZM_NO_ENTRY_PLUGIN="$<TARGET_FILE:no_entry_plugin>")
endfunction()

# zm_check_plugin_dependencies(): called once every target is declared. An output plug-in
# links neither window code (the targets of ui/) nor kavrosen: the configure stops when one
# of its direct or indirect link dependencies is such a target.
function(zm_collect_links target out)
  set(seen ${${out}})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(links ${target} ${property})
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      if(TARGET ${link} AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        zm_collect_links(${link} seen)
      endif()
    endforeach()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zm_check_plugin_dependencies)
  get_property(plugins GLOBAL PROPERTY ZM_PLUGIN_TARGETS)
  foreach(plugin ${plugins})
    set(links "")
    zm_collect_links(${plugin} links)
    foreach(link ${links})
      get_target_property(dir ${link} SOURCE_DIR)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} "${dir}")
      if(link STREQUAL "kavrosen" OR rel MATCHES "^ui(/|$)")
        message(FATAL_ERROR "The output plug-in ${plugin} must not link ${link}")
      endif()
    endforeach()
  endforeach()
endfunction()
