# qvg_add_test(NAME SOURCES... LIBS... [GUI [SCALE N]] [FILTER GTEST_FILTER] [LOCK RESOURCE])
# One test executable, discovered test by test. GUI tests run on Qt's
# offscreen platform and get the label "gui"; the others get "core". SCALE
# runs a GUI test's screen at N device pixels per logical pixel
# (QT_SCALE_FACTOR), its tests named "scaleN.<suite>.<test>".
# FILTER leaves out of the listing tests that run some other way; LOCK runs
# the tests one at a time with every other test that holds RESOURCE.
#
# With QVG_PCH (GCC), every test executable reads GoogleTest's headers, and
# a GUI test Qt's widget headers too, from one header precompiled once per
# build: reading them took about 4 of the 5 to 15 s each test file took to
# compile. The headers are the same for all, so a test file still includes
# what it uses; a build with QVG_PCH off shows one that doesn't.
set(QVG_TEST_PCH_CORE
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <chrono> <filesystem> <fstream> <functional> <memory> <optional> <string> <thread> <vector>)
set(QVG_TEST_PCH_GUI ${QVG_TEST_PCH_CORE}
  <QApplication> <QDir> <QFile> <QImage> <QLabel> <QPainter> <QPixmap> <QString> <QTemporaryDir> <QTimer>
  <QWidget>)

# A precompiled header serves only code compiled as position-independent as
# it was. Qt asks -fPIC of what links it, so every test and the headers get
# it; on Windows all code is.
function(qvg_test_pic target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
endfunction()

# The targets whose precompiled headers the tests reuse, made at the first
# test that needs one. Their flags are the tests' (a test linking more of Qt
# adds only macros those headers don't test).
function(qvg_test_pch kind)
  set(holder qvg_test_pch_${kind})
  if(TARGET ${holder})
    return()
  endif()
  add_library(${holder} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
  qvg_test_pic(${holder})
  target_link_libraries(${holder} PRIVATE qvg_common_cfg GTest::gtest GTest::gmock)
  if(kind STREQUAL gui)
    # Not Qt6::Test, whose macros name each test's own folder.
    target_link_libraries(${holder} PRIVATE Qt6::Widgets)
    target_precompile_headers(${holder} PRIVATE ${QVG_TEST_PCH_GUI})
  else()
    target_precompile_headers(${holder} PRIVATE ${QVG_TEST_PCH_CORE})
  endif()
endfunction()

function(qvg_add_test name)
  cmake_parse_arguments(T "GUI" "SCALE;FILTER;LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE qvg_common_cfg ${T_LIBS})
  # gtest_discover_tests passes the properties on word by word: an empty
  # value would vanish and shift the rest, and a list value would lose all
  # but its first item. So only set values, one variable per property.
  set(prefix "")
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qvg_testsupport_gui)
    set(properties LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(T_SCALE)
      list(APPEND properties ENVIRONMENT_MODIFICATION "QT_SCALE_FACTOR=set:${T_SCALE}")
      set(prefix "scale${T_SCALE}.")
    endif()
  else()
    target_link_libraries(${name} PRIVATE qvg_testsupport GTest::gtest_main)
    set(properties LABELS core)
  endif()
  if(T_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_LOCK})
  endif()
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  if(QVG_PCH)
    if(T_GUI)
      set(kind gui)
    else()
      set(kind core)
    endif()
    qvg_test_pch(${kind})
    qvg_test_pic(${name})
    target_precompile_headers(${name} REUSE_FROM qvg_test_pch_${kind})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${prefix}"
    ${filter}
    PROPERTIES ${properties} TIMEOUT 120)
endfunction()
