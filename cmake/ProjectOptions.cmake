# One interface target carries the language level, the warnings and the sanitizers.
include(CheckCXXSourceCompiles)

option(LUMARIX_WERROR "Treat warnings as errors" OFF)
set(LUMARIX_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address' (address+undefined) or 'thread'")
option(LUMARIX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

add_library(project_options INTERFACE)
# The one version header, from the project's version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectVersion.h.in ${PROJECT_BINARY_DIR}/generated/ProjectVersion.h @ONLY)
target_include_directories(project_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
target_compile_features(project_options INTERFACE cxx_std_20)
set_target_properties(project_options PROPERTIES INTERFACE_CXX_EXTENSIONS OFF)
target_compile_options(project_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
  $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow-uncaptured-local>)
target_compile_definitions(project_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(LUMARIX_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()

if(LUMARIX_SANITIZE STREQUAL "address")
  set(_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LUMARIX_SANITIZE STREQUAL "thread")
  set(_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT LUMARIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMARIX_SANITIZE must be empty, 'address' or 'thread', not '${LUMARIX_SANITIZE}'")
endif()
if(_san_flags)
  set(CMAKE_REQUIRED_FLAGS "${_san_flags}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${_san_flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_san_flags})
  check_cxx_source_compiles("int main() { return 0; }" LUMARIX_SANITIZER_WORKS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT LUMARIX_SANITIZER_WORKS)
    message(FATAL_ERROR "The ${LUMARIX_SANITIZE} sanitizer runtime is missing for ${CMAKE_CXX_COMPILER}")
  endif()
  target_compile_options(project_options INTERFACE ${_san_flags})
  target_link_options(project_options INTERFACE ${_san_flags})
endif()

if(LUMARIX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LUMARIX_FUZZ needs clang (configure with CXX=clang++)")
endif()
if(LUMARIX_FUZZ)
  # Every library carries the fuzzer's coverage and the sanitizers; the fuzz programs add its main.
  target_compile_options(project_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
