# Shared build settings and helpers for every target of the project.

add_library(vyr_warnings INTERFACE)
target_compile_options(vyr_warnings INTERFACE -Wall -Wextra)
# Our code is warning-free with GCC: a new warning fails the build instead of
# scrolling past. Sanitizer and clang builds warn differently and only report.
option(VYR_WERROR "Fail the build on a warning in our code" ON)
if(VYR_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND VYR_SANITIZE STREQUAL "")
  target_compile_options(vyr_warnings INTERFACE -Werror)
endif()

if(VYR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VYR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VYR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VYR_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Tests, benches and fuzz targets are a few hundred executables linked against
# big static archives: lld links them in a fraction of the default linker's
# time (docs/ci.md has the figures). Not mold 1.10: it can start the read-only
# relocation range inside an unmapped page before the writable segment (a
# thread-local .tbss alone at its start), and the program then fails to load.
# The product's libraries and program keep the default one.
find_program(VYR_LLD ld.lld)
add_library(vyr_fast_link INTERFACE)
if(VYR_LLD)
  target_link_options(vyr_fast_link INTERFACE -fuse-ld=lld)
endif()
# Each of them carried the full debug information of the libraries it links,
# which made most of their link time (and packing it, as much again). With it
# split off, every object's debug information is in a .dwo file beside the
# object, written once at its compile (and cached with it), and a link copies
# only line tables and a small skeleton. gdb and llvm-symbolizer find the
# .dwo files by the build folder the object records. Not in the
# sanitizer and fuzz builds: GCC's sanitizers symbolize with a reader of
# their own that finds no .dwo file, and their reports would lose every file
# and line.
if(VYR_SANITIZE STREQUAL "" AND NOT VYR_BUILD_FUZZ)
  set(vyr_split_default ON)
else()
  set(vyr_split_default OFF)
endif()
option(VYR_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" ${vyr_split_default})
if(VYR_SPLIT_DWARF)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-gsplit-dwarf>)
else()
  # Packed, a build tree takes about half the disk.
  target_link_options(vyr_fast_link INTERFACE -Wl,--compress-debug-sections=zlib)
endif()

# Collects the .cpp/.c files of folders (vyr_add_component's DIRS); new files
# are picked up at the next build without touching any CMakeLists.
function(vyr_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vyr_add_component(<name> [STATIC] [SOURCES <file>...] [DIRS <folder>...]
#                   [INCLUDES <folder>...] [PUBLIC_DEPS <target>...]
#                   [PRIVATE_DEPS <target>...] [DEFINITIONS <def>...])
# One component of a library or of the program, the only way one is made.
# - SOURCES: files (relative to the calling folder or absolute); DIRS: folders
#   whose .cpp/.c files are all taken. Either or both.
# - An object library, or with STATIC an archive of position-independent
#   objects (for targets that link it into more than one place).
# - Hidden visibility: only what a deliverable marks for export leaves it.
# - INCLUDES (else DIRS, else the calling folder) are on the include path of
#   the component and of what links it, of nothing else: an include of a
#   component it does not name fails to build.
# - PUBLIC_DEPS: components and targets whose headers its own headers need
#   (its dependents see them too); PRIVATE_DEPS: used inside only.
# - DEFINITIONS: compile definitions of its own sources.
function(vyr_add_component name)
  cmake_parse_arguments(C "STATIC" "" "SOURCES;DIRS;INCLUDES;PUBLIC_DEPS;PRIVATE_DEPS;DEFINITIONS" ${ARGN})
  if(C_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vyr_add_component(${name}): unknown arguments ${C_UNPARSED_ARGUMENTS}")
  endif()
  vyr_glob_sources(sources ${C_DIRS})
  list(APPEND sources ${C_SOURCES})
  if(NOT C_INCLUDES)
    set(C_INCLUDES ${C_DIRS})
  endif()
  if(NOT C_INCLUDES)
    set(C_INCLUDES .)
  endif()
  list(TRANSFORM C_INCLUDES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  if(C_STATIC)
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} OBJECT ${sources})
  endif()
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                        C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE ${C_DEFINITIONS})
  target_include_directories(${name} PUBLIC ${C_INCLUDES})
  target_link_libraries(${name} PUBLIC ${C_PUBLIC_DEPS} PRIVATE vyr_warnings ${C_PRIVATE_DEPS})
endfunction()

# Builds a shared deliverable, plus a static twin that tests link so that
# they reach classes the shared library does not export. SOURCES go into an
# object library <name>_objs; COMPONENTS (made by vyr_add_component) are
# linked in whole. Consumers see PUBLIC_INCLUDES and PUBLIC_LIBS; the static
# twin also sees every component's headers (STATIC_INCLUDES adds more).
function(vyr_add_deliverable name)
  cmake_parse_arguments(D "" "" "SOURCES;COMPONENTS;PUBLIC_INCLUDES;STATIC_INCLUDES;PUBLIC_LIBS;PRIVATE_LIBS;DEFINE" ${ARGN})
  string(TOLOWER ${name} lower)
  add_library(${lower}_objs OBJECT ${D_SOURCES})
  set_target_properties(${lower}_objs PROPERTIES CXX_VISIBILITY_PRESET hidden
                        C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${lower}_objs PRIVATE ${D_DEFINE})
  target_include_directories(${lower}_objs PUBLIC ${D_PUBLIC_INCLUDES})
  target_link_libraries(${lower}_objs PUBLIC ${D_PUBLIC_LIBS} PRIVATE vyr_warnings ${D_PRIVATE_LIBS} ${D_COMPONENTS})

  # Linking an object library directly adds its objects, so every component
  # is listed here, not only the top ones.
  add_library(${name} SHARED $<TARGET_OBJECTS:${lower}_objs>)
  target_include_directories(${name} PUBLIC ${D_PUBLIC_INCLUDES})
  target_link_libraries(${name} PUBLIC ${D_PUBLIC_LIBS} PRIVATE ${D_PRIVATE_LIBS} ${D_COMPONENTS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)

  add_library(${lower}_static STATIC $<TARGET_OBJECTS:${lower}_objs>)
  target_include_directories(${lower}_static PUBLIC ${D_PUBLIC_INCLUDES} ${D_STATIC_INCLUDES})
  target_link_libraries(${lower}_static PUBLIC ${D_PUBLIC_LIBS} ${D_PRIVATE_LIBS} ${D_COMPONENTS})
endfunction()

# One test executable per source file <name>_test.cpp in a folder.
# Labels come from the name: *_peer_test -> peer (starts a real peer),
# *_gui_test -> gui, *_slow_test -> slow, everything else -> unit.
# A name with _serial_ runs alone (fixed ports, global state).
# Every test links vyr_test_support (tests/support/, the helpers that need no
# deliverable); <dir>/support/*.cpp become one library of the folder's own.
# GoogleTest and GoogleMock headers are a good part of every test's compile
# time: they are precompiled once and every test reuses them.
# The standard headers the tests include most, precompiled with GoogleTest's.
set(VYR_TEST_STD_HEADERS <string> <vector> <thread> <atomic> <chrono> <filesystem> <mutex> <functional>
    <fstream> <algorithm> <map> <condition_variable> <cstring>)
function(vyr_test_pch_target out)
  if(NOT TARGET vyr_test_pch)
    # Most of a test's compile time goes to optimising and describing the
    # expanded assertion macros, not to the code under test (built as the
    # product is, as are the tests' peers and helpers). Test code is compiled
    # lighter: unoptimised with line tables, still enough for symbolised
    # backtraces of a failing test.
    add_library(vyr_test_codegen INTERFACE)
    target_compile_options(vyr_test_codegen INTERFACE $<$<CONFIG:RelWithDebInfo>:-O0 -g1>)
    # Tests are compiled -fPIC (Qt's targets demand it of their users), and a
    # header compiled with another code model would not be used.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vyr_test_pch.cpp CONTENT "int main() { return 0; }\n")
    add_executable(vyr_test_pch ${PROJECT_BINARY_DIR}/vyr_test_pch.cpp)
    target_compile_options(vyr_test_pch PRIVATE -fPIC)
    target_link_libraries(vyr_test_pch PRIVATE GTest::gtest GTest::gmock vyr_warnings vyr_test_codegen)
    target_precompile_headers(vyr_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${VYR_TEST_STD_HEADERS})
  endif()
  set(${out} vyr_test_pch PARENT_SCOPE)
endfunction()

# Qt Widgets' headers are most of the compile time of a Qt source file. The
# classes the program's components and the Qt tests include most are
# precompiled once for each. A source that includes none of them still
# builds the same: they only come earlier.
set(VYR_QT_PCH_HEADERS <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QCheckBox> <QComboBox>
    <QLineEdit> <QGridLayout> <QHBoxLayout> <QVBoxLayout> <QTreeWidget> <QHeaderView> <QMenu> <QPainter>
    <QMouseEvent> <QImage> <QPixmap> <QPointer> <QTimer> <QString>
    <string> <vector> <map> <memory> <mutex> <functional>)

# vyr_use_qt_pch(<component>...): components of the program that use Qt
# Widgets take the shared precompiled header (same code model and visibility
# as vyr_add_component gives them, or the compiler would not use it).
function(vyr_use_qt_pch)
  if(NOT TARGET vyr_qt_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vyr_qt_pch.cpp CONTENT "")
    add_library(vyr_qt_pch STATIC ${PROJECT_BINARY_DIR}/vyr_qt_pch.cpp)
    set_target_properties(vyr_qt_pch PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(vyr_qt_pch PRIVATE Qt6::Widgets vyr_warnings)
    target_precompile_headers(vyr_qt_pch PRIVATE ${VYR_QT_PCH_HEADERS})
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM vyr_qt_pch)
  endforeach()
endfunction()

# The tests' header with Qt Widgets and Qt Test added, for the folders whose
# tests link Qt.
function(vyr_test_qt_pch_target out)
  vyr_test_pch_target(pch)
  if(NOT TARGET vyr_test_qt_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vyr_test_qt_pch.cpp CONTENT "int main() { return 0; }\n")
    add_executable(vyr_test_qt_pch ${PROJECT_BINARY_DIR}/vyr_test_qt_pch.cpp)
    target_compile_options(vyr_test_qt_pch PRIVATE -fPIC)
    target_link_libraries(vyr_test_qt_pch PRIVATE GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test vyr_warnings
                          vyr_test_codegen)
    target_precompile_headers(vyr_test_qt_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${VYR_TEST_STD_HEADERS} <QTest>
                              <QSignalSpy> ${VYR_QT_PCH_HEADERS})
  endif()
  set(${out} vyr_test_qt_pch PARENT_SCOPE)
endfunction()

# vyr_add_test(<name> <program> [<argument>...] [WORKING_DIRECTORY <dir>])
# The one way a test is registered: it runs under vyr_test_home
# (tests/home), with HOME, the XDG folders, VYR_HOME and TMPDIR in a fresh
# folder of its own for its whole life, so no test reads or writes the
# user's folders. <program> may be a target.
function(vyr_add_test name program)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "" ${ARGN})
  if(NOT TARGET vyr_test_home)
    add_executable(vyr_test_home ${PROJECT_SOURCE_DIR}/tests/home/vyr_test_home.cpp)
    set_target_properties(vyr_test_home PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    target_link_libraries(vyr_test_home PRIVATE vyr_warnings)
  endif()
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(wd)
  if(T_WORKING_DIRECTORY)
    set(wd WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name} COMMAND vyr_test_home ${program} ${T_UNPARSED_ARGUMENTS} ${wd})
endfunction()

# vyr_long_test(<program> SECONDS <n> [CASES <gtest filter>...])
# A test program that takes long, called before the vyr_add_tests_in that
# adds it. ctest starts the costliest tests first (a fresh clone has no
# timings of its own yet), so that none is left to run alone at the end.
# Each of CASES runs as a test of its own, <program>.<filter> (letters,
# digits, "_" and "." of it), beside the others; the program's own test runs
# every case the filters leave, so a renamed or new case is never lost.
# <n>: seconds on two quiet cores.
function(vyr_long_test program)
  cmake_parse_arguments(L "" "SECONDS" "CASES" ${ARGN})
  set_property(GLOBAL PROPERTY VYR_COST_${program} ${L_SECONDS})
  set_property(GLOBAL PROPERTY VYR_CASES_${program} ${L_CASES})
endfunction()

function(vyr_add_tests_in dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(T_LIBS MATCHES "Qt6::")
    vyr_test_qt_pch_target(pch)
  else()
    vyr_test_pch_target(pch)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/support/*.cpp)
  string(REPLACE "/" "_" prefix ${dir})
  # Shared test helpers are compiled once per folder, not once per test.
  set(support_lib)
  if(support)
    set(support_lib ${prefix}_test_support)
    add_library(${support_lib} STATIC ${support})
    target_include_directories(${support_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${support_lib} PUBLIC ${T_LIBS} vyr_test_support GTest::gtest GTest::gmock Threads::Threads PRIVATE vyr_warnings)
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(target ${prefix}_${base})
    add_executable(${target} ${src})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${support_lib} ${T_LIBS} vyr_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads vyr_warnings vyr_test_codegen
                          vyr_fast_link)
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM ${pch})
    get_property(cases GLOBAL PROPERTY VYR_CASES_${target})
    get_property(cost GLOBAL PROPERTY VYR_COST_${target})
    set(names ${target})
    if(cases)
      list(JOIN cases ":" others)
      vyr_add_test(${target} ${target} --gtest_filter=-${others} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      foreach(case IN LISTS cases)
        string(REGEX REPLACE "[^A-Za-z0-9_.]" "" name ${target}.${case})
        vyr_add_test(${name} ${target} --gtest_filter=${case} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        list(APPEND names ${name})
      endforeach()
    else()
      vyr_add_test(${target} ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(label unit)
    if(base MATCHES "_peer_test$")
      set(label peer)
    elseif(base MATCHES "_gui_test$")
      set(label gui)
    elseif(base MATCHES "_slow_test$")
      set(label slow)
    endif()
    # One locale for every run: the program picks its language from the
    # system's, and the tests say which language they expect.
    set(env "VYR_SOURCE_DIR=${PROJECT_SOURCE_DIR};VYR_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8;LANG=C.UTF-8;LANGUAGE=")
    if(VYR_SANITIZE STREQUAL "thread")
      # FFmpeg, Qt and SDL are not built with the tool: what they do inside is
      # not tracked, or every read of a decoded picture costs a full report
      # check and a 1080p stream slows to a picture a minute.
      list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp ignore_noninstrumented_modules=1")
    elseif(VYR_SANITIZE STREQUAL "address")
      list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    endif()
    set_tests_properties(${names} PROPERTIES LABELS ${label} TIMEOUT 600 ENVIRONMENT "${env}")
    if(cost)
      set_tests_properties(${names} PROPERTIES COST ${cost})
    endif()
    if(base MATCHES "_serial_")
      set_tests_properties(${names} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# One benchmark executable per bench/<name>_bench.cpp.
function(vyr_add_benches_in dir)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_bench.cpp)
  foreach(src IN LISTS benches)
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads vyr_warnings vyr_fast_link)
  endforeach()
endfunction()

find_package(Threads REQUIRED)
