# The dead-code check: the program is linked with --gc-sections (each function in a section of its own,
# see CMakeLists.txt), so a function of the program's own libraries that nothing reaches is not in the
# program. The ctest test dead_code.OnlyTestHooksAreLeftOut lists those functions and fails on any but the
# test hooks of tools/dead_functions_allowed.txt, and on an allowed hook that no test names;
# dead_code.TheCheckFindsADeadFunction runs the check on a small program with functions nobody calls,
# some named like the program's test hooks, under the program's allow-list and the probe's own.
if(WIN32 OR NOT TARGET skyloom)
  return()
endif()
target_link_options(skyloom PRIVATE -Wl,--gc-sections)

find_package(Python3 COMPONENTS Interpreter)
if(NOT SKYLOOM_TESTS OR NOT Python3_Interpreter_FOUND OR SKYLOOM_FUZZ OR SKYLOOM_SANITIZE OR SKYLOOM_TSAN)
  return()
endif()

# The program's own libraries that skyloom links, directly or through another.
get_property(skyloom_libraries GLOBAL PROPERTY SKYLOOM_LIBRARIES)
set(dead_code_libraries)
set(pending app)
while(pending)
  list(POP_FRONT pending library)
  if(library IN_LIST dead_code_libraries OR NOT library IN_LIST skyloom_libraries)
    continue()
  endif()
  list(APPEND dead_code_libraries ${library})
  get_target_property(linked ${library} LINK_LIBRARIES)
  if(linked)
    list(APPEND pending ${linked})
  endif()
endwhile()
set(dead_code_objects)
foreach(library ${dead_code_libraries})
  list(APPEND dead_code_objects $<TARGET_OBJECTS:${library}>)
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dead_code_objects.txt CONTENT "$<JOIN:${dead_code_objects},\n>\n")

# The probe's planted names are no test's use of the program's functions.
set(dead_code_sources --sources ${PROJECT_SOURCE_DIR} --skip tests/tools/dead_code)
add_test(NAME dead_code.OnlyTestHooksAreLeftOut
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/dead_functions.py --program
                 $<TARGET_FILE:skyloom> --allow ${PROJECT_SOURCE_DIR}/tools/dead_functions_allowed.txt
                 --objects ${PROJECT_BINARY_DIR}/dead_code_objects.txt ${dead_code_sources})

# The probe (tests/tools/dead_code): a library with functions in use, test hooks and dead ones.
set(probe_dir ${PROJECT_SOURCE_DIR}/tests/tools/dead_code)
add_library(dead_code_probe_lib STATIC ${probe_dir}/probe_lib.cpp)
# So that the compiler copies the bodies of small functions into their callers, which the check must see.
target_compile_options(dead_code_probe_lib PRIVATE -fno-semantic-interposition)
add_executable(dead_code_probe ${probe_dir}/probe_main.cpp)
target_link_libraries(dead_code_probe PRIVATE dead_code_probe_lib)
target_link_options(dead_code_probe PRIVATE -Wl,--gc-sections)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dead_code_probe_objects.txt
     CONTENT "$<JOIN:$<TARGET_OBJECTS:dead_code_probe_lib>,\n>\n")
add_test(NAME dead_code.TheCheckFindsADeadFunction
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/dead_functions.py --program
                 $<TARGET_FILE:dead_code_probe> --allow ${PROJECT_SOURCE_DIR}/tools/dead_functions_allowed.txt
                 --allow ${probe_dir}/probe_allowed.txt
                 --objects ${PROJECT_BINARY_DIR}/dead_code_probe_objects.txt ${dead_code_sources})
# In the order the check prints them: the broad pattern, the hook no test names, then the dead functions.
set_tests_properties(dead_code.TheCheckFindsADeadFunction PROPERTIES
  PASS_REGULAR_EXPRESSION "the pattern '\\*Dead\\*' is too broad.*not named by a test: probe::unnamedHookForTests\\(\\).*\ndropped: fooForTests\\(\\)[^\n]*\ndropped: gf_resetSomethingNew\\(\\)[^\n]*\ndropped: probe::helperOfTheDead\\(int\\)[^\n]*\ndropped: probe::neverCalled\\(int\\)[^\n]*\n[^\n]*are not in the program"
  FAIL_REGULAR_EXPRESSION "dropped: probe::(called|calledWithin|reset[A-Za-z]*ForTests|unnamedHookForTests)\\(;not named by a test: probe::reset[A-Za-z]*ForTests")
set_tests_properties(dead_code.OnlyTestHooksAreLeftOut dead_code.TheCheckFindsADeadFunction PROPERTIES
  LABELS "unit;structure" TIMEOUT 120 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
