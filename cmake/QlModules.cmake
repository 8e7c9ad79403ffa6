# Helpers that keep every module's CMakeLists.txt a few lines long.
#
# ql_library(<target> [DIRS <folders...>] [DEPS <targets...>]
#            [PRIVATE_DEPS <targets...>] [EXCLUDE <files...>])
#   A static library made of every *.cpp and *.h in the calling folder and in
#   each of DIRS (paths relative to the calling folder, not searched below
#   themselves), less the EXCLUDE files (relative to the calling folder: a
#   program's main.cpp). DEPS are linked publicly, PRIVATE_DEPS privately. A
#   library with no source yet is an interface library, so a program's core
#   can be declared before it has code of its own.
#
#     ql_library(helper_core DIRS control engine service DEPS common platform EXCLUDE main.cpp)
#     add_executable(quilvpn_helper main.cpp)
#     target_link_libraries(quilvpn_helper PRIVATE helper_core)
#
# ql_module(<target> [DEPS <targets...>] [APP])
#   A ql_library of the calling folder alone (never its sub-folders: each of
#   those is a module of its own). APP marks a module of the application: it
#   is linked whole into the shared library `app`; the DEPS among the
#   application's modules form no cycle (ql_check_module_cycles, run by app/).
#
# ql_test(<target> [DEPS <targets...>] [LABELS <label>] [TIMEOUT <seconds>] [SOURCES <extra...>])
#   A GoogleTest program made of every *.cpp in the calling folder, registered
#   with CTest test by test. Tests run from the build's bin folder with
#   QT_QPA_PLATFORM=offscreen in the environment; QL_SOURCE_DIR and
#   QL_BIN_DIR are compiled in.

function(ql_library target)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d ${L_DIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  foreach(f ${L_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    # A library of headers only still links as C++.
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${L_DEPS} ${L_PRIVATE_DEPS})
  endif()
endfunction()

function(ql_module target)
  cmake_parse_arguments(M "APP" "" "DEPS" ${ARGN})
  ql_library(${target} DEPS ${M_DEPS})
  if(M_APP)
    set_property(GLOBAL APPEND PROPERTY QL_APP_MODULES ${target})
    set_property(GLOBAL PROPERTY QL_MODULE_DEPS_${target} ${M_DEPS})
  endif()
endfunction()

# ql_check_module_cycles()
#   Fails the configure when the DEPS of the application's modules form a
#   cycle, naming it. CMake links static libraries in a cycle without a
#   word, so a module that reaches back up would otherwise go unnoticed.
function(_ql_visit_module m path)
  get_property(seen GLOBAL PROPERTY _QL_VISIT_${m})
  if(seen STREQUAL "done")
    return()
  endif()
  if(seen STREQUAL "open")
    list(FIND path ${m} from)
    list(SUBLIST path ${from} -1 cycle)
    list(APPEND cycle ${m})
    list(JOIN cycle " -> " text)
    message(FATAL_ERROR "Module cycle: ${text}")
  endif()
  set_property(GLOBAL PROPERTY _QL_VISIT_${m} open)
  list(APPEND path ${m})
  get_property(deps GLOBAL PROPERTY QL_MODULE_DEPS_${m})
  get_property(modules GLOBAL PROPERTY QL_APP_MODULES)
  foreach(d ${deps})
    if(d IN_LIST modules)
      _ql_visit_module(${d} "${path}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _QL_VISIT_${m} done)
endfunction()

function(ql_check_module_cycles)
  get_property(modules GLOBAL PROPERTY QL_APP_MODULES)
  foreach(m ${modules})
    _ql_visit_module(${m} "")
  endforeach()
endfunction()

function(ql_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS;LABELS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${srcs} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Each test program links its own copy of the modules it tests. Linked
  # position-dependent, it carries none of the load-time relocations of the
  # sanitizers' per-check data: about a third of its size in a sanitized
  # build, where the programs together are most of the build tree.
  target_link_options(${target} PRIVATE -no-pie)
  target_compile_definitions(${target} PRIVATE
    QL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QL_BIN_DIR="${PROJECT_BINARY_DIR}/bin")
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # TIMEOUT: seconds one test of the program may take, for programs with a
  # test longer than the run's default limit (a scripted session).
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  # The discovered tests' properties reach set_tests_properties as one flat
  # list of names and values, so no value may be a list: a second label
  # would shift every pair after it. One label a program; the source and
  # build folders are compiled in (QL_SOURCE_DIR, QL_BIN_DIR above).
  list(LENGTH labels label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "ql_test(${target}): one label only, not '${labels}'")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ${timeout})
endfunction()

# Adds every CMakeLists.txt found below `dir` (at any depth, in path order),
# so a new module or test folder needs no edit of a shared file.
function(ql_add_all_below dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${dir}/CMakeLists.txt)
  list(REMOVE_ITEM lists ${dir}/CMakeLists.txt)
  # npm packages of the browser tests bring CMake files of their own.
  list(FILTER lists EXCLUDE REGEX "/node_modules/")
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# A QML module of a static library with C++ types (QML_ELEMENT): its type
# registration is an object file nothing refers to, which the linker would
# leave out of every program, so the types would be unknown in QML. Every
# program that links `target` is made to keep it.
function(ql_keep_qml_types target uri)
  string(REPLACE "." "_" name "qml_register_types_${uri}")
  string(LENGTH "${name}" length)
  target_link_options(${target} INTERFACE "LINKER:--undefined=_Z${length}${name}v")
endfunction()
