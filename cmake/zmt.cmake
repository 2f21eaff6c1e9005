# zmt_library(NAME DIR [DEPS ...]): one static library per source folder; every .cpp in the
# folder (not below it) belongs to it. Headers are included as "folder/file.h" from the root.
# Only the shell (app) and the screens (*_ui) may use the shell: an engine library that links
# app or includes "app/..." stops the configuration, so the layers cannot quietly run back up.
function(zmt_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES_EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_SOURCES_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT name STREQUAL "app" AND NOT name MATCHES "_ui$")
    zmt_check_no_shell(${name} "${ARG_DEPS}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Fails the configuration when library NAME, which is not the shell nor a screens library, lists
# the shell among its DEPS or has a source or header in its folder that includes "app/...".
function(zmt_check_no_shell name deps)
  if("app" IN_LIST deps)
    message(FATAL_ERROR "${name} links the shell (app): only app and the screens (*_ui) may; "
                        "move what it needs from app/ below it (e.g. to server/)")
  endif()
  file(GLOB files ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*\"app/")
    if(hits)
      list(GET hits 0 hit)
      string(STRIP "${hit}" hit)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      message(FATAL_ERROR "${rel} (library ${name}) includes the shell: ${hit}; "
                          "only app/ and the screens (*/ui/) may")
    endif()
  endforeach()
endfunction()

# zmt_test(NAME DIR DEPS ... [EXCLUDE files] [SERIAL]): one GoogleTest program from every .cpp in
# a test folder but the excluded ones. SERIAL tests run while no other test runs: for tests whose
# leftovers on the shared server other tests' logins would act on.
function(zmt_test name dir)
  cmake_parse_arguments(ARG "SERIAL" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest's headers are the heaviest part of every test file.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # An empty value in PROPERTIES shifts every later pair, so only set what is asked for.
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
