# Fails when a folder includes a header of a layer above it:
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# base/ includes no other folder of the program; link/, firmware/ and
# registers/ never include app/, ui/ or cli/; registers/ does not include
# firmware/ beside it either; ui/ never includes app/ or cli/.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake: SOURCE_DIR is not set")
endif()

set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
set(violations 0)

# Counts and names the includes in folder that start with one of the folders in `above`.
function(check_folder folder above)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "${include_regex}")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${include_regex}" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      foreach(layer IN LISTS above)
        if(header MATCHES "^${layer}/")
          message("layer violation: ${name} includes \"${header}\"")
          math(EXPR violations "${violations} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

check_folder(base "link;sim;firmware;registers;app;ui;cli")
foreach(folder link firmware registers)
  check_folder(${folder} "app;ui;cli")
endforeach()
check_folder(registers "firmware")
check_folder(ui "app;cli")

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) cross a layer")
endif()
message("no include crosses a layer")
