# SPDX-License-Identifier: GPL-3.0-or-later
# peruka_add_layer(NAME name [QT] [DEPS target...])
# A static library from every .cpp of the calling folder. Sources are globbed
# (CONFIGURE_DEPENDS) so that adding a unit needs no edit here.
function(peruka_add_layer)
  cmake_parse_arguments(ARG "QT" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    file(WRITE ${stub} "// no units yet\n")
    set(sources ${stub})
  endif()
  add_library(${ARG_NAME} STATIC ${sources} ${headers})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${ARG_NAME} PUBLIC cxx_std_20)
  target_compile_options(${ARG_NAME} PRIVATE -Wall -Wextra)
  if(ARG_DEPS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  endif()
  if(NOT ARG_QT)
    set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  endif()
endfunction()

# peruka_add_test(NAME name SOURCES ... [LIBS ...] [QT])
# A GoogleTest executable. QT tests get a main() that makes a QApplication on
# the offscreen platform (unless QT_QPA_PLATFORM says otherwise).
function(peruka_add_test)
  cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE -Wall -Wextra)
  target_compile_definitions(${ARG_NAME} PRIVATE
    PERUKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PERUKA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_QT)
    target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} Qt6::Widgets GTest::gtest GTest::gmock)
  else()
    set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # NO_PRETTY_VALUES: a ctest name is the gtest name, Instance/Suite.Test/Case,
  # never the printed parameter (raw bytes, pointers) that changes from one
  # build to the next. Typed suites keep their type in the name,
  # Suite.Test<peruka::TDataList>, which is as stable as the type.
  gtest_discover_tests(${ARG_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# peruka_tests_per_file(LAYER name LIBS ... [QT])
# Every *.cpp of the calling folder becomes a test executable of its own,
# test_<layer>_<file>, so one unit's half-written test never stops another's.
function(peruka_tests_per_file)
  cmake_parse_arguments(ARG "QT" "LAYER" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${files})
    get_filename_component(base ${file} NAME_WE)
    if(ARG_QT)
      peruka_add_test(NAME test_${ARG_LAYER}_${base} SOURCES ${file} LIBS ${ARG_LIBS} QT)
    else()
      peruka_add_test(NAME test_${ARG_LAYER}_${base} SOURCES ${file} LIBS ${ARG_LIBS})
    endif()
  endforeach()
endfunction()

# peruka_benchmarks_per_file(LAYER name LIBS ...)
# Every *.cpp of the calling folder becomes bench_<layer>_<file>.
function(peruka_benchmarks_per_file)
  cmake_parse_arguments(ARG "" "LAYER" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${files})
    get_filename_component(base ${file} NAME_WE)
    add_executable(bench_${ARG_LAYER}_${base} ${file})
    target_link_libraries(bench_${ARG_LAYER}_${base} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    target_include_directories(bench_${ARG_LAYER}_${base} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    target_compile_definitions(bench_${ARG_LAYER}_${base} PRIVATE
      PERUKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PERUKA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()
