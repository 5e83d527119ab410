# While a target's sources are still being written, give it an empty one so the tree configures.
function(lumarix_ensure_sources target)
  get_target_property(_srcs ${target} SOURCES)
  if(NOT _srcs)
    file(WRITE ${CMAKE_BINARY_DIR}/placeholder_${target}.cpp "// nothing yet\n")
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/placeholder_${target}.cpp)
  endif()
endfunction()
