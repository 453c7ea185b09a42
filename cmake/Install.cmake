# cmake --install: the programs, modules and extension libraries in one
# folder under the prefix, as in the build's bin/, so that a program finds
# its modules and libraries beside itself ($ORIGIN) wherever the prefix is.
#
# What is installed is read off the build's own targets, so that a new
# program or module cannot be left out: every program, shared library and
# module of the tree except those of the tests, the benchmarks and the fuzz
# targets (a target in, or with a source in, a tests/, bench/, fuzz/ or
# test_support/ folder). The list goes to tovra-installed.txt in the build
# folder, one "KIND FILE" a line, for the install test; KIND is program,
# library, module (a plug-in module, registered with zqreg), pages (a page
# library of the control panel) or extension (a script extension library).
set(TOVRA_INSTALL_DIR bin CACHE STRING "The folder below the prefix that takes the programs and modules")

function(_tovra_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tovra_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether a path of the tree lies in a folder of tests, benchmarks or fuzz targets.
function(_tovra_in_test_folder path out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
  if("/${rel}/" MATCHES "/(tests|bench|fuzz|test_support)/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(_tovra_station_target target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  _tovra_in_test_folder(${dir} test)
  if(test)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "^\\$<")  # generated lists name no file of the tree
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE full)
    _tovra_in_test_folder(${full} test)
    if(test)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

_tovra_targets_below(${CMAKE_SOURCE_DIR} _tovra_all_targets)
set(_tovra_listing "")
foreach(_target ${_tovra_all_targets})
  _tovra_station_target(${_target} _station)
  if(NOT _station)
    continue()
  endif()
  get_target_property(_type ${_target} TYPE)
  get_target_property(_kind ${_target} TOVRA_KIND)
  if(_type STREQUAL "EXECUTABLE")
    set(_kind program)
  elseif(NOT _kind)
    set(_kind library)
  endif()
  install(TARGETS ${_target} RUNTIME DESTINATION ${TOVRA_INSTALL_DIR} LIBRARY DESTINATION ${TOVRA_INSTALL_DIR})
  string(APPEND _tovra_listing "${_kind} $<TARGET_FILE_NAME:${_target}>\n")
endforeach()
# The package library is also the script extension TovraPkg.so.
install(CODE "file(CREATE_LINK libTovraPkg.so \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TOVRA_INSTALL_DIR}/TovraPkg.so\" SYMBOLIC)")
string(APPEND _tovra_listing "extension TovraPkg.so\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tovra-installed.txt CONTENT "${_tovra_listing}")
