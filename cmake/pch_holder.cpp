// Nothing: the target exists for the precompiled header the tests reuse
// (qvg_add_test.cmake).
