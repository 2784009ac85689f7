# Writes the dynamic list the program links with (see CMakeLists.txt here): every symbol the
# module names, defined or not, so the program exports exactly what the module can bind to.
#   cmake -DNM=… -DMODULE=libhd_web_engine.so -DOUT=… -P web_engine_exports.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_symbols}")
set(_out "{\n")
foreach(_line IN LISTS _lines)
  string(REGEX MATCH "^[^ @]+" _name "${_line}")
  if(_name)
    string(APPEND _out "  ${_name};\n")
  endif()
endforeach()
string(APPEND _out "};\n")
# Written only when it changes, so the program is relinked only then.
file(WRITE ${OUT}.new "${_out}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
