# Warnings as errors for our own code only (never for system headers).
function(vek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
endfunction()

# The product's code (its libraries and the shell), its tests and benchmarks
# also keep names apart and convert between number types only where they say so.
function(vek_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
endfunction()

# A library's include scope: a folder of the build with links to the headers
# beside its sources, at their paths from the source root. A target sees the
# headers of the libraries it links and no others.
function(vek_include_scope name)
  set(scope ${CMAKE_BINARY_DIR}/include-scopes/${name})
  # Made anew at each configure, so that a header gone from the tree is gone here.
  file(REMOVE_RECURSE ${scope})
  file(MAKE_DIRECTORY ${scope})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(folder ${path} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${folder})
    if(relative MATCHES "^\\.\\.")
      continue()
    endif()
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    foreach(header ${headers})
      get_filename_component(base ${header} NAME)
      file(MAKE_DIRECTORY ${scope}/${relative})
      file(CREATE_LINK ${header} ${scope}/${relative}/${base} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# A library of ours: vek_library(NAME SOURCES... [DEPS ...])
function(vek_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # The name the installed package exports it by, so that what is written
  # against the package (vekshell_add_shell) also builds in the tree.
  add_library(VekShell::${name} ALIAS ${name})
  vek_include_scope(${name} ${ARG_SOURCES})
  # The include scope and the tree exist only while building; every library
  # sees the public plugin headers, and an installed one offers them alone.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include-scopes/${name}>
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  set_property(GLOBAL APPEND PROPERTY VEK_LIBRARIES ${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vek_warnings(${name})
  vek_strict_warnings(${name})
endfunction()

# A unit test program registered with ctest: vek_unit_test(NAME SOURCES... DEPS ...)
function(vek_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vek_warnings(${name})
  vek_strict_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# Plugins announce themselves here; App generates the registry that creates them.
# vek_register_plugin(TARGET <lib> HEADER <path> CLASS <qualified C++ class>)
function(vek_register_plugin)
  cmake_parse_arguments(ARG "" "TARGET;HEADER;CLASS" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VEK_PLUGIN_TARGETS ${ARG_TARGET})
  set_property(GLOBAL APPEND PROPERTY VEK_PLUGIN_HEADERS ${ARG_HEADER})
  set_property(GLOBAL APPEND PROPERTY VEK_PLUGIN_CLASSES ${ARG_CLASS})
endfunction()

# The name the dynamic linker knows a shared library by (its SONAME, e.g.
# libcurl.so.4), read from the file the build links: vek_soname(<variable> <file>)
function(vek_soname variable file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
