# Warnings as errors for our own code only (never for system headers).
function(vek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
endfunction()

# A library of ours: vek_library(NAME SOURCES... [DEPS ...])
function(vek_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # The tree's own headers exist only while building; an installed library
  # offers the public plugin headers alone.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  set_property(GLOBAL APPEND PROPERTY VEK_LIBRARIES ${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vek_warnings(${name})
endfunction()

# A unit test program registered with ctest: vek_unit_test(NAME SOURCES... DEPS ...)
function(vek_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vek_warnings(${name})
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
