# slate_add_test(<name> <sources...>) builds one QtTest executable and registers it with CTest.
# Every test runs offscreen and with the network guard that refuses any non-loopback destination
# (set by CTest, and by the program itself when started by hand).
function(slate_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE slate_loopback_only slate_test_support slate Qt5::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SLATE_TEST_LOOPBACK_ONLY=1;SLATE_BIN_DIR=${SLATE_BIN_DIR};SLATE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Adds one test per tst_*.cpp file of the calling folder. Tests named after THREADED also get
# the label "threads" and run under ThreadSanitizer in `make tsan`.
function(slate_add_folder_tests)
  cmake_parse_arguments(F "" "" "THREADED" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    if(base IN_LIST F_THREADED)
      slate_add_test(${base} ${src} LABELS threads ${F_UNPARSED_ARGUMENTS})
    else()
      slate_add_test(${base} ${src} ${F_UNPARSED_ARGUMENTS})
    endif()
  endforeach()
endfunction()
