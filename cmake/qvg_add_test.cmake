# qvg_add_test(NAME SOURCES... LIBS... [GUI] [FILTER GTEST_FILTER])
# One test executable, discovered test by test. GUI tests run on Qt's
# offscreen platform and get the label "gui"; the others get "core".
# FILTER leaves out of the listing tests that run some other way.
function(qvg_add_test name)
  cmake_parse_arguments(T "GUI" "FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE qvg_common_cfg ${T_LIBS})
  if(T_GUI)
    set(label gui)
    target_link_libraries(${name} PRIVATE qvg_testsupport_gui)
    set(env "QT_QPA_PLATFORM=offscreen")
  else()
    set(label core)
    target_link_libraries(${name} PRIVATE qvg_testsupport GTest::gtest_main)
    set(env "")
  endif()
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES LABELS ${label} ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()
