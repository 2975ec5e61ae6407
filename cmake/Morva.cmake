# One static library per subsystem folder: every .cpp below src/<name> is part
# of library <name>. Headers are included as "<name>/Header.h" from src/.
# EXCLUDE names files of the folder (relative to it) that another target of
# the folder builds instead.
function(morva_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    # A folder whose code is still to come builds as an empty library.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// empty\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY MORVA_LIBS ${name})
endfunction()

# One test program per folder under tests/: every .cpp in tests/<name> is
# compiled with the shared test support; each GoogleTest case becomes its own
# ctest test named "<name>.<Suite>.<Case>".
function(morva_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} morva_testsupport GTest::gtest GTest::gmock)
  # Fixed-address test programs: a sanitizer build of a large suite otherwise
  # spends most of its start in relocations, and ctest starts one process per
  # test case.
  target_link_options(test_${name} PRIVATE -no-pie)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
      MORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MORVA_TEST_DATA="${dir}/data")
  gtest_discover_tests(test_${name}
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 LABELS ${name})
endfunction()

# Writes the libraries `target` links, directly or through others, one a
# line, to <build>/layout/<target>.links, for the layout checks in
# tests/layout.
function(morva_link_closure_file target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(kind ${item} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${item} LINK_LIBRARIES)
    endif()
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  list(SORT seen)
  list(JOIN seen "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/layout/${target}.links "${text}\n")
endfunction()
