# One static library per folder, built from the folder's own .cpp files, and one
# test program per file in <folder>/tests so that a test file can be built and
# run on its own.
#
# With BRX_FUZZERS the folder's fuzz drivers are built too, one libFuzzer
# program per file: <folder>/fuzz/<driver>_fuzz.cpp -> <name>_<driver>_fuzz;
# the target "fuzzers" builds them all.
#
#   brx_library(<name> [LIBS <libraries the folder's code uses>]
#                      [TEST_LIBS <extra libraries for its tests>]
#                      [FUZZ_LIBS <extra libraries for its fuzz drivers>]
#                      [EXCLUDE <files of the folder kept out of the library>])
function(brx_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;FUZZ_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${name}_${test_name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${name} ${ARG_TEST_LIBS} testsupport
                          GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()

  if(BRX_FUZZERS)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(fuzz_source ${fuzzers})
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      set(target ${name}_${fuzz_name})
      add_executable(${target} ${fuzz_source})
      target_compile_definitions(${target} PRIVATE BRX_LIBFUZZER)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target} PRIVATE ${name} ${ARG_FUZZ_LIBS})
      if(NOT TARGET fuzzers)
        add_custom_target(fuzzers)
      endif()
      add_dependencies(fuzzers ${target})
    endforeach()
  endif()
endfunction()

# A Google Benchmark program of a folder (not a test; configure with
# -DBRX_BENCHMARKS=ON): brx_benchmark(<program> <source> <library>).
function(brx_benchmark program source library)
  if(NOT BRX_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${program} ${source})
  target_link_libraries(${program} PRIVATE ${library} benchmark::benchmark)
endfunction()
