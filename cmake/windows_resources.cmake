# sorvane_add_windows_resource(<target> <description>): gives a Windows
# executable its icon and version resource (and, with GUI, the toolkit's
# resources and manifest). Does nothing on other platforms.
function(sorvane_add_windows_resource target description)
  cmake_parse_arguments(arg "GUI" "" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(SORVANE_ICO ${PROJECT_SOURCE_DIR}/data/icons/sorvane.ico)
  set(SORVANE_DESCRIPTION "${description}")
  set(SORVANE_EXE ${target})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/windows/sorvane.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(arg_GUI)
    set_property(SOURCE ${rc} APPEND PROPERTY COMPILE_DEFINITIONS SORVANE_GUI)
  endif()
endfunction()
