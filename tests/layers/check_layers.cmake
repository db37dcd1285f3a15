# Fails when a folder includes a header of a folder it may not use:
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# The graph below is the whole of what each folder may include besides its
# own headers: arrows point down, and folders side by side (firmware/ and
# registers/, app/ and ui/, the front ends) do not include each other unless
# the graph says so. tests/ and bench/ may include anything.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake: SOURCE_DIR is not set")
endif()

# The program's folders; an include of one of them from a folder that does not list it crosses a layer.
set(folders base link firmware registers sim ui app cli web)
set(allowed_base "")
set(allowed_link base)
set(allowed_firmware base link)
set(allowed_registers base link)
set(allowed_sim base link)
set(allowed_ui base)
set(allowed_app base link firmware registers ui)
set(allowed_cli base link firmware registers app)
set(allowed_web base link firmware registers app ui sim)

set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
set(violations 0)

foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "${include_regex}")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${include_regex}" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      foreach(target IN LISTS folders)
        if(NOT header MATCHES "^${target}/" OR target STREQUAL folder OR target IN_LIST allowed_${folder})
          continue()
        endif()
        string(REPLACE ";" ", " may "${allowed_${folder}}")
        if(may STREQUAL "")
          set(may "no other folder")
        endif()
        message("layer violation: ${name} includes \"${header}\" (${folder}/ may include: ${may})")
        math(EXPR violations "${violations} + 1")
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) cross a layer")
endif()
message("no include crosses a layer")
