# Helpers that give every target of ours the same warnings and layout.

# GCC 12 reports false -Wrestrict warnings on "x" + std::string at -O2 and above.
set(TV_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TV_WARNINGS -Wno-restrict)
endif()

# tv_library(NAME SOURCES a.cpp b.cpp DEPS tv_x PkgConfig::Y)
function(tv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TV_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tv_test(NAME SOURCES a_test.cpp DEPS tv_x) — a GoogleTest binary registered with CTest.
function(tv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TV_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # A test binary is not beside a share folder: sites made in tests take the source tree's.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 ENVIRONMENT TOLVAMER_SHARE=${PROJECT_SOURCE_DIR})
endfunction()

# tv_test_folder(PREFIX DEPS tv_x ...) — one test binary per *_test.cpp in the current folder,
# named PREFIX_<file>, so a new test file needs no edit here.
function(tv_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    tv_test(${prefix}_${stem} SOURCES ${src} DEPS ${ARG_DEPS})
  endforeach()
endfunction()
