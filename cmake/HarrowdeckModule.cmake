# The include folder a module exports: headers are included by their path from the top of the tree
# ("chat/chat_view.h"), so each module gets a folder of its own in the build tree holding only a
# link to its source folder under that path. A target sees the headers of the modules it links and
# no others: an include of a folder it does not link fails to compile.
function(hd_module_include_dir target out)
  file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(_root "${PROJECT_BINARY_DIR}/module_include/${target}")
  get_filename_component(_parent "${_root}/${_rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${_root}/${_rel}" SYMBOLIC)
  set(${out} "${_root}" PARENT_SCOPE)
endfunction()

# hd_add_module(<target> DEPS <libs...>)
# Builds every .cpp/.h of the calling folder into one static library. New files are picked up
# without editing CMake; a folder with no sources yet becomes an interface library. Its public
# include folder exports the calling folder only (see hd_module_include_dir).
function(hd_add_module target)
  cmake_parse_arguments(M "" "" "DEPS;RESOURCES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  set(_has_cpp FALSE)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  hd_module_include_dir(${target} _include)
  if(_has_cpp)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${_include})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${_include})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()

# Test programs' own sources are compiled without debug information: their links strip it anyway
# (tests/CMakeLists.txt), and writing it costs about a third of compiling each one, which is much of
# a clean build on a small machine. To step through one in a debugger, drop both.
function(hd_light_test_build target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g0>)
endfunction()

# hd_add_tests(DEPS <libs...>)
# Every tst_*.cpp in the calling folder becomes one QtTest executable registered with CTest.
function(hd_add_tests)
  cmake_parse_arguments(T "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(_t IN LISTS _tests)
    get_filename_component(_name ${_t} NAME_WE)
    set(_exe ${_folder}_${_name})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE hd_test_support ${T_DEPS})
    hd_light_test_build(${_exe})
    add_dependencies(${_exe} harrowdeck)
    add_test(NAME ${_folder}/${_name} COMMAND ${_exe})
    set_tests_properties(${_folder}/${_name} PROPERTIES TIMEOUT 900 LABELS "${_folder};${T_LABELS}")
  endforeach()
endfunction()
