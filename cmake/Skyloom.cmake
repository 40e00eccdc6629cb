if(WIN32)
  # The list below decides what the Windows build makes: a change to it configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/windows/excluded-tests.txt)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PlatformSources.cmake)

# skyloom_left_out(name out_var): out_var is TRUE when the Windows build leaves the test executable out
# (tools/windows/excluded-tests.txt names it with "build:", each with its reason).
function(skyloom_left_out name out_var)
  set(${out_var} FALSE PARENT_SCOPE)
  if(WIN32)
    file(STRINGS ${PROJECT_SOURCE_DIR}/tools/windows/excluded-tests.txt excluded REGEX "^build:${name}[ \t]")
    if(excluded)
      set(${out_var} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# skyloom_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...])
# One GoogleTest executable; every test case becomes a ctest test (with the ctest PROPERTIES given).
function(skyloom_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_SOURCES)
    return() # no test sources yet
  endif()
  skyloom_left_out(${T_NAME} left_out)
  if(left_out)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} platform_testing GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE skyloom_build_paths)
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  list(APPEND properties ${T_PROPERTIES})
  if(CMAKE_CROSSCOMPILING)
    # The Windows tests are listed under Wine when ctest runs (./test.sh --windows), not while building.
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# skyloom_add_bench(NAME name SOURCES ... LIBS ...)
function(skyloom_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT SKYLOOM_BENCH OR NOT B_SOURCES)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} platform_testing skyloom_build_paths benchmark::benchmark_main Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# skyloom_add_library(name SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
function(skyloom_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_SOURCES)
    # A module whose headers land before its sources still configures and links.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no sources yet\n")
    endif()
    set(L_SOURCES ${empty})
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  set_property(GLOBAL APPEND PROPERTY SKYLOOM_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} Threads::Threads PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(skyloom_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# skyloom_built_file(name path): a file the build makes, which the tests and benchmarks find by its name
# (testing_support::builtFile in tests/support/build_paths.h). The path may be a generator expression
# such as $<TARGET_FILE:target>; skyloom_built_program(target) names a program after its target.
function(skyloom_built_file name path)
  set_property(GLOBAL APPEND PROPERTY SKYLOOM_BUILT_FILES "${name}" "${path}")
endfunction()

function(skyloom_built_program target)
  skyloom_built_file(${target} "$<TARGET_FILE:${target}>")
endfunction()

# skyloom_write_build_paths(): after every folder is added, writes the one source that holds this
# build's absolute paths (and a library of it, skyloom_build_paths). Only that object misses the build
# cache in a clone in another folder.
function(skyloom_write_build_paths)
  get_property(entries GLOBAL PROPERTY SKYLOOM_BUILT_FILES)
  set(rows "")
  while(entries)
    list(POP_FRONT entries name path)
    string(APPEND rows "        {\"${name}\", \"${path}\"},\n")
  endwhile()
  set(source ${PROJECT_BINARY_DIR}/build_paths.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "// Written by the build (cmake/Skyloom.cmake): this build's own paths.
#include \"tests/support/build_paths.h\"

#include <map>
#include <stdexcept>

namespace testing_support {

std::string sourceFolder() { return \"${PROJECT_SOURCE_DIR}\"; }
std::string testData() { return \"${PROJECT_SOURCE_DIR}/tests/data\"; }
std::string buildFolder() { return \"${PROJECT_BINARY_DIR}\"; }

std::string builtFile(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> files{
${rows}    };
    const auto found = files.find(name);
    if (found == files.end())
        throw std::runtime_error(\"this build did not make \" + std::string(name));
    return found->second;
}

} // namespace testing_support
")
  add_library(skyloom_build_paths STATIC ${source})
  target_include_directories(skyloom_build_paths PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
