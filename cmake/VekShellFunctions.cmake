# vekshell_add_plugin(<target> CLASS <C++ class> HEADER <include path> SOURCES <file>...)
# A plugin library: compiled against the public plugin headers, with the class
# and header that vekshell_add_shell registers it by.
function(vekshell_add_plugin target)
  cmake_parse_arguments(ARG "" "CLASS;HEADER" "SOURCES" ${ARGN})
  if(NOT ARG_CLASS OR NOT ARG_HEADER OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vekshell_add_plugin(${target}): CLASS, HEADER and SOURCES are required")
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC VekShell::vek_plugin_api)
  target_compile_features(${target} PUBLIC cxx_std_23)
  set_target_properties(${target} PROPERTIES VEKSHELL_PLUGIN_CLASS "${ARG_CLASS}"
    VEKSHELL_PLUGIN_HEADER "${ARG_HEADER}")
endfunction()

# vekshell_add_shell(NAME <executable> PLUGINS <plugin target>... [INSTALL])
# A shell with every command of vekshell, offering the built-in plugins and
# then the named ones, each registered as the built-in ones are. It is two
# executables: <NAME>, the commands, and <NAME>-window, the window that
# `<NAME> run` execs; only the window program loads the toolkit. `run` looks
# for the window program beside <NAME>, then in ${CMAKE_INSTALL_LIBEXECDIR}/<NAME>
# of the same prefix, where INSTALL puts it (and <NAME> in ${CMAKE_INSTALL_BINDIR}).
# The tree builds the stock shell `vekshell` with it too.
function(vekshell_add_shell)
  cmake_parse_arguments(ARG "INSTALL" "NAME" "PLUGINS" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "vekshell_add_shell: NAME is required")
  endif()
  set(VEKSHELL_EXTRA_PLUGIN_INCLUDES "")
  set(VEKSHELL_EXTRA_PLUGIN_FACTORIES "")
  foreach(plugin IN LISTS ARG_PLUGINS)
    if(NOT TARGET ${plugin})
      message(FATAL_ERROR "vekshell_add_shell(${ARG_NAME}): no target ${plugin}")
    endif()
    get_target_property(class ${plugin} VEKSHELL_PLUGIN_CLASS)
    get_target_property(header ${plugin} VEKSHELL_PLUGIN_HEADER)
    if(NOT class OR NOT header)
      message(FATAL_ERROR "vekshell_add_shell(${ARG_NAME}): ${plugin} was not made with vekshell_add_plugin")
    endif()
    string(APPEND VEKSHELL_EXTRA_PLUGIN_INCLUDES "#include \"${header}\"\n")
    string(APPEND VEKSHELL_EXTRA_PLUGIN_FACTORIES "    factories.push_back(makePluginFactory<${class}>());\n")
  endforeach()
  include(GNUInstallDirs)
  set(VEKSHELL_WINDOW_PROGRAM ${ARG_NAME}-window)
  file(RELATIVE_PATH VEKSHELL_WINDOW_FOLDER ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${ARG_NAME})
  set(plugins ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_ShellPlugins.cpp)
  set(window ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_ShellWindowProgram.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ShellPlugins.cpp.in ${plugins} @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ShellWindowProgram.cpp.in ${window} @ONLY)
  add_executable(${ARG_NAME} ${plugins} ${window})
  # libcurl and libcrypto are opened on first use (vek_on_demand, App/CMakeLists.txt).
  target_link_libraries(${ARG_NAME} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,VekShell::vek_on_demand>"
    VekShell::vek_shell_main VekShell::vek_builtin_plugins ${ARG_PLUGINS})
  target_link_options(${ARG_NAME} PRIVATE LINKER:--as-needed)
  add_executable(${ARG_NAME}-window ${plugins})
  target_link_libraries(${ARG_NAME}-window PRIVATE VekShell::vek_shell_window VekShell::vek_builtin_plugins
    ${ARG_PLUGINS})
  foreach(program ${ARG_NAME} ${ARG_NAME}-window)
    target_compile_features(${program} PRIVATE cxx_std_23)
  endforeach()
  add_dependencies(${ARG_NAME} ${ARG_NAME}-window)
  if(ARG_INSTALL)
    install(TARGETS ${ARG_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${ARG_NAME}-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${ARG_NAME})
  endif()
endfunction()
