# Reads tests/ctest_costs.txt into a variable a case, for ctest's COST
# property, which orders the cases of a run: the dearest start first. ctest
# measures the cases of each run into build/Testing/Temporary/CTestCostData.txt,
# but a fresh clone has none, and then a case of a minute and a half started
# among the last stretches the end of the run by as much while the other
# cores stand idle. ctest takes its measured figure only for a case whose
# COST is not set, so the listed cases keep the list's seconds.
#
# A line of the list: "<seconds> <ctest name>"; "#" starts a comment.

# The variable that holds a case's cost: a name of the form "Suite.*" is no
# variable name CMake can refer to, so the name is made an identifier first.
function(orvane_test_cost_key out name)
  string(MAKE_C_IDENTIFIER "cost_${name}" key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()

macro(orvane_read_test_costs list)
  file(STRINGS "${list}" cost_lines REGEX "^[0-9]")
  foreach(cost_line IN LISTS cost_lines)
    if(NOT cost_line MATCHES "^([0-9.]+)[ \t]+([^ \t]+)$")
      message(FATAL_ERROR "${list}: not \"<seconds> <case>\": ${cost_line}")
    endif()
    set(cost_seconds "${CMAKE_MATCH_1}")
    orvane_test_cost_key(cost_key "${CMAKE_MATCH_2}")
    set(${cost_key} "${cost_seconds}")
  endforeach()
endmacro()
