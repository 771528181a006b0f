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
