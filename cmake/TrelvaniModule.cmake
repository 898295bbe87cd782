# Names a module's or program's target and folder for the include check
# (trelvani_check_modules): every file in the folder belongs to it, except
# those in the folder of another module inside it.
function(trelvani_register name)
  set_property(GLOBAL APPEND PROPERTY TRELVANI_MODULES "${name}|${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# One library per module: every .cpp/.c under the folder, headers included as
# "<Module>/<path>.h" through the src/ root. EXCLUDE names subfolders that
# are modules of their own.
function(trelvani_module name)
  cmake_parse_arguments(M "" "" "DEPS;LINUX_DEPS;WINDOWS_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_sub ${M_EXCLUDE})
    list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/")
  endforeach()
  trelvani_register(${name})
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    if(WIN32)
      target_link_libraries(${name} PUBLIC ${M_WINDOWS_DEPS})
    else()
      target_link_libraries(${name} PUBLIC ${M_LINUX_DEPS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# One GoogleTest executable per module's test folder. Files named *_linux.cpp
# drive the stand-in's simulated machine and are built on Linux only.
function(trelvani_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER _sources EXCLUDE REGEX "_linux\\.cpp$")
  endif()
  if(NOT WIN32)
    # Its own stand-in machine folder unless the environment names one.
    list(APPEND _sources ${PROJECT_SOURCE_DIR}/tests/TestSupport/EigenerMaschinenordner_linux.cpp)
  endif()
  add_executable(${name}_tests ${_sources})
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TRELVANI_TESTHOST=1")
endfunction()

# The fences between modules: a test that fails when a module or program
# includes a header of a module it does not declare among its dependencies,
# when a declared dependency or an include points to a higher layer than its
# own (the order and its few exceptions: cmake/schichten.txt), when the
# declared dependencies form a cycle, when a module stands in no layer, or
# when a module named after TEST_ONLY is among the dependencies of any
# module or program, directly or not (scripts/pruefe-abhaengigkeiten.py).
# Called once all targets exist.
function(trelvani_check_modules)
  cmake_parse_arguments(C "" "" "TEST_ONLY" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  get_property(_modules GLOBAL PROPERTY TRELVANI_MODULES)
  set(_lines "")
  foreach(_name ${C_TEST_ONLY})
    string(APPEND _lines "#nur-tests\t${_name}\n")
  endforeach()
  foreach(_entry ${_modules})
    string(REPLACE "|" ";" _entry "${_entry}")
    list(GET _entry 0 _name)
    list(GET _entry 1 _dir)
    get_target_property(_type ${_name} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_deps ${_name} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(_deps ${_name} LINK_LIBRARIES)
    endif()
    if(NOT _deps)
      set(_deps "")
    endif()
    string(APPEND _lines "${_name}\t${_dir}\t${_deps}\n")
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/module-abhaengigkeiten.txt)
  file(WRITE ${_file} "${_lines}")
  add_test(NAME Modulabhaengigkeiten
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/pruefe-abhaengigkeiten.py ${_file})
  add_test(NAME Modulabhaengigkeiten.Pruefung
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/struktur/pruefe_abhaengigkeiten_test.py)
  set_tests_properties(Modulabhaengigkeiten Modulabhaengigkeiten.Pruefung PROPERTIES LABELS struktur)
endfunction()
