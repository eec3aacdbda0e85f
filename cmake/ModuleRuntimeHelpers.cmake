# One shared library per layer folder, its sources found by glob so that adding a file
# needs no edit here. MR_ASSEMBLY_NAME is the library's assembly name in the type registry.
function(mr_layer_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} SHARED ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE MR_ASSEMBLY_NAME="${name}")
endfunction()

# Narrows a test executable to the sources matching this glob, for a private build while
# working on one area (for example -DMR_TEST_GLOB=Format*). Empty: every source.
set(MR_TEST_GLOB "" CACHE STRING "Glob that narrows the test sources (development only)")

# One GoogleTest executable per folder of tests/, each case registered with CTest.
function(mr_test_suite name dir)
  if(MR_TEST_GLOB)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/${MR_TEST_GLOB})
  else()
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${dir})
  target_compile_definitions(${name} PRIVATE MR_ASSEMBLY_NAME="${name}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
