# qvg_add_test(NAME SOURCES... LIBS... [GUI [SCALE N]] [FILTER GTEST_FILTER | SLOW GTEST_FILTER]
#              [LOCK RESOURCE])
# One test executable, discovered test by test. GUI tests run on Qt's
# offscreen platform and get the label "gui"; the others get "core". SCALE
# runs a GUI test's screen at N device pixels per logical pixel
# (QT_SCALE_FACTOR), its tests named "scaleN.<suite>.<test>".
# FILTER leaves out of the listing tests that run some other way; LOCK runs
# the tests one at a time with every other test that holds RESOURCE. SLOW
# names the tests whose own deadline lies beyond the usual 120 s (a run of
# thousands of files under Wine): they get 300 s, so that their deadline,
# and its message, comes before CTest's.
function(qvg_add_test name)
  cmake_parse_arguments(T "GUI" "SCALE;FILTER;LOCK;SLOW" "SOURCES;LIBS" ${ARGN})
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
  if(T_FILTER AND T_SLOW)
    message(FATAL_ERROR "qvg_add_test(${name}): FILTER and SLOW together are not supported")
  endif()
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  elseif(T_SLOW)
    set(filter TEST_FILTER "-${T_SLOW}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${prefix}"
    ${filter}
    PROPERTIES ${properties} TIMEOUT 120)
  if(T_SLOW)
    # The same executable listed a second time, for the slow tests alone:
    # their names stay what they were.
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${prefix}"
      TEST_FILTER "${T_SLOW}"
      PROPERTIES ${properties} TIMEOUT 300)
  endif()
endfunction()
