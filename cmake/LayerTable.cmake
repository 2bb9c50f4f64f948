# The layer table of docs/architecture.md, read for the folders of one tree
# (trove or qmlite, the directory calling this): sets <TREE>_LAYERS, the
# folders of the tree's rows; <TREE>_USES_<folder>, the folders of the tree
# that row names; <TREE>_VIOLATIONS, "file>folder" for each listed
# violation in the tree. A folder without a row, other than those given
# after `doc`, stops the configure: it needs its row before it builds.
function(read_layer_table tree doc)
  string(TOUPPER ${tree} TREE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${doc})
  set(layers)
  set(violations)
  file(STRINGS ${doc} doc_lines)
  set(section "")
  foreach(line IN LISTS doc_lines)
    if(line MATCHES "^## (.*)$")
      set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "Layers"
           AND line MATCHES "^\\| `${tree}/([a-z_]+)` \\|.*\\|([^|]*)\\|[ ]*$")
      set(name ${CMAKE_MATCH_1})
      string(REGEX MATCHALL "`${tree}/[a-z_]+`" uses "${CMAKE_MATCH_2}")
      list(TRANSFORM uses REPLACE "`${tree}/([a-z_]+)`" "\\1")
      list(APPEND layers ${name})
      set(${TREE}_USES_${name} ${uses} PARENT_SCOPE)
    elseif(section STREQUAL "Known violations"
           AND line MATCHES "^- `${tree}/([a-z_]+/[^`:]+):[0-9]+` includes `([a-z_]+)/")
      list(APPEND violations "${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
    endif()
  endforeach()
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(name IN LISTS folders)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${name} AND NOT name IN_LIST layers
       AND NOT name IN_LIST ARGN)
      message(FATAL_ERROR "${tree}/${name} has no row in the layer table of ${doc}")
    endif()
  endforeach()
  set(${TREE}_LAYERS ${layers} PARENT_SCOPE)
  set(${TREE}_VIOLATIONS ${violations} PARENT_SCOPE)
endfunction()
