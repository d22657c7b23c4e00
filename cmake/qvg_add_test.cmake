# qvg_add_test(NAME SOURCES... LIBS... [GUI])
# One test executable, discovered test by test. GUI tests run on Qt's
# offscreen platform and get the label "gui"; the others get "core".
function(qvg_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()
