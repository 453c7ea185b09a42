# Helpers shared by every folder.

# Precompiled headers. A header precompiled with one set of compile flags
# serves only compiles with the same flags (the compiler would take one made
# with another visibility without a word), so each set has its own: the test
# programs reuse tovra-test-pch (test_support/), the widget test programs
# tovra-qt-test-pch and the Qt libraries tovra-gui's or tovra-qt-pch's
# (gui/). GoogleMock is left out: the few test sources that include it read
# it faster than every other compile would load it.
set(TOVRA_TEST_PCH_HEADERS <gtest/gtest.h>)
set(TOVRA_QT_PCH_HEADERS <QApplication> <QDialog> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QPainter>
                         <QPushButton> <QTimer> <QWidget>)

# COST (here and below): about the seconds each test takes, for the longest
# ones; CTest starts the costliest first, so that none of them ends a
# parallel run alone (once a run has recorded the times, CTest takes those).

# tovra_add_test(NAME [COST SECONDS] SOURCES... LIBS lib...): a GoogleTest
# program run by CTest, with the test support library (test_support/) linked
# in.
function(tovra_add_test name)
  if(NOT TOVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "COST" "SOURCES;LIBS" ${ARGN})
  set(cost "")
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tovra-test-support GTest::gtest GTest::gtest_main GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM tovra-test-pch)  # tovra_qt_program changes it for a widget test
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # One value per property: a list here would reach CTest split in two.
    PROPERTIES ENVIRONMENT "TOVRA_TEST_BIN=${CMAKE_BINARY_DIR}/bin"
               ENVIRONMENT_MODIFICATION "TOVRA_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}" ${cost})
endfunction()

# tovra_add_module(NAME SOURCES...): a loadable module named NAME.so with no "lib"
# prefix, built so that dlclose really unloads it.
function(tovra_add_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

# tovra_add_fuzzer(NAME [COST SECONDS] SOURCES... LIBS lib...): with TOVRA_FUZZ a
# libFuzzer target; otherwise the same entry point is driven by a short bounded
# random run under CTest.
function(tovra_add_fuzzer name)
  cmake_parse_arguments(F "" "COST" "SOURCES;LIBS" ${ARGN})
  if(TOVRA_FUZZ)
    add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  elseif(TOVRA_TESTS)
    add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS} ${CMAKE_SOURCE_DIR}/fuzz/driver.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME fuzz.${name} COMMAND ${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    if(F_COST)
      set_tests_properties(fuzz.${name} PROPERTIES COST ${F_COST})
    endif()
  endif()
endfunction()

# tovra_add_children(): adds every subfolder that has a CMakeLists.txt, in name
# order. The fuzz/, bench/ and tools/ folders hold one subfolder per target family.
macro(tovra_add_children)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
