# One target per source folder, and the rule that a layer includes only from
# the layers below it.
#
# torva_layer(<name> [DEPENDS <layers and libraries>...] [SOURCES <files>...])
# makes an object library of the folder's .cpp files (or the SOURCES given).
# The folder's headers are reachable only through a directory of links made for
# this layer, which reaches a layer above only when it DEPENDS on it: there is
# no include path to the source root, so an upward include fails to build.
# Every layer joins the torva library (torva_assemble).
function(torva_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;SOURCES" ${ARGN})
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT L_SOURCES)
    file(GLOB L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} OBJECT ${L_SOURCES})

  set(inc ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${inc})
  file(MAKE_DIRECTORY ${inc}/${dir})
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(h IN LISTS headers)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${inc}/${dir}/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${inc})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS})
  # Only the host interface leaves the shared library (see runtime/core).
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY TORVA_LAYERS ${name})
endfunction()

# torva_assemble(<name>): the static library of every layer, which the
# run-time executable, the host library, the tools, tests and benchmarks link.
function(torva_assemble name)
  get_property(layers GLOBAL PROPERTY TORVA_LAYERS)
  add_library(${name} STATIC)
  target_link_libraries(${name} PUBLIC ${layers})
endfunction()
