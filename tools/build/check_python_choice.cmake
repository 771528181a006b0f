# Configures the project in scratch folders with a python3 first on the path that cannot
# import PIL, and checks that the build takes an interpreter that can, and that an interpreter
# named without it stops the configure with a message naming the package.
#   cmake -DSOURCE=<project> -DWORK=<scratch> -DPYTHON=<python3 with Pillow>
#         -DGENERATOR=<generator> -DCC=<C compiler> -DCXX=<C++ compiler>
#         -P check_python_choice.cmake
foreach(var SOURCE WORK PYTHON GENERATOR CC CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_python_choice: -D${var}=... is missing")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
# A python3 whose PIL cannot be imported: the real interpreter with a PIL package in front
# of its own that fails as a missing module does.
file(WRITE ${WORK}/shadow/PIL/__init__.py "raise ModuleNotFoundError(\"No module named 'PIL'\")\n")
file(WRITE ${WORK}/bin/python3
     "#!/bin/sh\nPYTHONPATH='${WORK}/shadow' exec '${PYTHON}' \"$@\"\n")
file(CHMOD ${WORK}/bin/python3 PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${WORK}/bin/python3 -c "import PIL" RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "check_python_choice: the stand-in python3 imports PIL")
endif()
get_filename_component(python_dir ${PYTHON} DIRECTORY)
set(path "${WORK}/bin:${python_dir}:$ENV{PATH}")

function(configure build out_rc out_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PATH=${path}"
            ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${build} -G ${GENERATOR}
            -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DZM_BENCH=OFF ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")

# Nothing named: the first python3 on the path lacks PIL, so another one is taken.
configure(chosen rc text)
if(NOT rc EQUAL 0)
  string(APPEND failures "configure without an interpreter named failed:\n${text}\n")
else()
  file(STRINGS ${WORK}/chosen/CMakeCache.txt line REGEX "^Python3_EXECUTABLE:")
  string(REGEX REPLACE "^[^=]*=" "" chosen "${line}")
  if(chosen STREQUAL "")
    file(STRINGS ${WORK}/chosen/CMakeCache.txt line REGEX "^_Python3_EXECUTABLE:")
    string(REGEX REPLACE "^[^=]*=" "" chosen "${line}")
  endif()
  execute_process(COMMAND ${chosen} -c "import PIL.Image" RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    string(APPEND failures "the build took '${chosen}', which cannot import PIL\n")
  endif()
endif()

# Named without PIL: the configure stops and says what to install.
configure(named rc text -DPython3_EXECUTABLE=${WORK}/bin/python3)
if(rc EQUAL 0)
  string(APPEND failures "configure with an interpreter without PIL succeeded\n")
elseif(NOT text MATCHES "PIL" OR NOT text MATCHES "python3-pil")
  string(APPEND failures "the configure error does not name PIL and python3-pil:\n${text}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the build takes a python3 that has what the Python checks import")
