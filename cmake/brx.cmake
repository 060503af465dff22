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
#                      [EXCLUDE <files of the folder kept out of the library>]
#                      [FOLDERS <further folders whose .cpp files join the library>]
#                      [PREFIX <name of the folder's test programs, default name>])
#
# A folder whose sources join another folder's library (FOLDERS) builds its own
# tests and fuzz drivers against that library with brx_folder_programs.
function(brx_library name)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;TEST_LIBS;FUZZ_LIBS;EXCLUDE;FOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX ${name})
  endif()
  brx_folder_programs(${ARG_PREFIX} ${name} TEST_LIBS ${ARG_TEST_LIBS} FUZZ_LIBS ${ARG_FUZZ_LIBS})
endfunction()

#   brx_folder_programs(<prefix> <library> [TEST_LIBS <extra libraries for the tests>]
#                                          [FUZZ_LIBS <extra libraries for the fuzz drivers>])
# The current folder's tests (<prefix>_<test>) and fuzz drivers (<prefix>_<driver>_fuzz).
function(brx_folder_programs prefix library)
  cmake_parse_arguments(ARG "" "" "TEST_LIBS;FUZZ_LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${prefix}_${test_name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${library} ${ARG_TEST_LIBS} testsupport
                          GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()

  if(BRX_FUZZERS)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(fuzz_source ${fuzzers})
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      set(target ${prefix}_${fuzz_name})
      add_executable(${target} ${fuzz_source})
      target_compile_definitions(${target} PRIVATE BRX_LIBFUZZER)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      # The test helpers give the drivers their quiet program log.
      target_link_libraries(${target} PRIVATE ${library} ${ARG_FUZZ_LIBS} testsupport)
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
  brx_benchmark_program(${program})
endfunction()

# The target "benchmarks" builds every timing program: those of brx_benchmark
# and the ones without Google Benchmark named here.
function(brx_benchmark_program program)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${program})
endfunction()
