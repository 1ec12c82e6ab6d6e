# The application's desktop entry, written from its configuration file.
#
#   vek_write_desktop_entry(CONFIG <vekshell.json> BINARY <vekshell> OUTPUT_DIR <dir>)
#
# writes <dir>/<appId>.desktop (and removes other entries there): Name is the
# displayName, Icon the configuration's icon, Exec runs the binary with that configuration and the URLs it
# is asked to open (%U), and with a urlScheme the entry declares the app the
# handler of that scheme. Also runs as a script:
#
#   cmake -DCONFIG=... -DBINARY=... -DOUTPUT_DIR=... -P DesktopEntry.cmake

set(VEK_DESKTOP_ENTRY_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/vekshell.desktop.in)

# A value of type string: backslash and control characters escaped.
function(vek_desktop_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One argument of Exec: plain when it holds only characters no launcher treats
# specially (some launchers split Exec on blanks and do not read quotes: a
# quoted program is then not found), otherwise quoted, with '"', '`', '$' and
# '\' escaped inside the quotes; then escaped as a string value, and '%'
# doubled (not a field code). App/DesktopEntry.cpp writes bundled apps'
# entries by the same rule.
function(vek_desktop_exec_argument out text)
  if(text MATCHES "^[A-Za-z0-9/._+,:@=_-]+$")
    set(${out} "${text}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "`" "\\`" text "${text}")
  string(REPLACE "$" "\\$" text "${text}")
  string(REPLACE "%" "%%" text "${text}")
  vek_desktop_string(text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A string key of the configuration, or `fallback` when absent.
function(vek_config_string out json key fallback)
  string(JSON type ERROR_VARIABLE missing TYPE "${json}" ${key})
  if(missing)
    set(${out} "${fallback}" PARENT_SCOPE)
    return()
  endif()
  if(NOT type STREQUAL "STRING")
    message(FATAL_ERROR "desktop entry: \"${key}\" must be a string")
  endif()
  string(JSON value GET "${json}" ${key})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(vek_write_desktop_entry)
  # PARSE_ARGV keeps a path with a semicolon in one piece.
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "CONFIG;BINARY;OUTPUT_DIR" "")
  if(NOT EXISTS "${ARG_CONFIG}")
    message(FATAL_ERROR "desktop entry: no configuration file ${ARG_CONFIG}")
  endif()
  file(READ "${ARG_CONFIG}" json)
  string(JSON type ERROR_VARIABLE invalid TYPE "${json}")
  if(invalid OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "desktop entry: ${ARG_CONFIG} is not a JSON object")
  endif()
  vek_config_string(app_id "${json}" appId "dev.vekshell.demo")
  vek_config_string(name "${json}" displayName "VEK Shell Demo")
  vek_config_string(scheme "${json}" urlScheme "")
  vek_config_string(icon "${json}" icon "")
  # The id names the entry's file: the shell's own rule for application ids.
  if(NOT app_id MATCHES "^[A-Za-z0-9_-][A-Za-z0-9._-]*$" OR app_id MATCHES "\\.\\.")
    message(FATAL_ERROR "desktop entry: \"appId\" must use only letters, digits, '.', '-' and '_'")
  endif()

  vek_desktop_string(VEK_DESKTOP_NAME "${name}")
  vek_desktop_exec_argument(binary "${ARG_BINARY}")
  vek_desktop_exec_argument(config "${ARG_CONFIG}")
  set(VEK_DESKTOP_EXEC "${binary} run --config ${config} %U")
  set(VEK_DESKTOP_ICON "")
  if(NOT icon STREQUAL "")
    get_filename_component(config_dir "${ARG_CONFIG}" DIRECTORY)
    get_filename_component(icon "${icon}" ABSOLUTE BASE_DIR "${config_dir}")
    vek_desktop_string(icon "${icon}")
    set(VEK_DESKTOP_ICON "Icon=${icon}")
  endif()
  set(VEK_DESKTOP_MIME_TYPE "")
  if(NOT scheme STREQUAL "")
    if(NOT scheme MATCHES "^[A-Za-z][A-Za-z0-9+.-]*$")
      message(FATAL_ERROR
        "desktop entry: \"urlScheme\" must be a URL scheme: a letter, then letters, digits, '+', '-' and '.'")
    endif()
    string(TOLOWER "${scheme}" scheme)
    set(VEK_DESKTOP_MIME_TYPE "MimeType=x-scheme-handler/${scheme};")
  endif()

  file(GLOB stale "${ARG_OUTPUT_DIR}/*.desktop")
  if(stale)
    file(REMOVE ${stale})
  endif()
  configure_file(${VEK_DESKTOP_ENTRY_TEMPLATE} "${ARG_OUTPUT_DIR}/${app_id}.desktop" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vek_write_desktop_entry(CONFIG "${CONFIG}" BINARY "${BINARY}" OUTPUT_DIR "${OUTPUT_DIR}")
endif()
