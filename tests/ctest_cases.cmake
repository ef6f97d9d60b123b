# Run by ctest before it runs a folder's tests (cmake -P): lists the cases of
# the folder's test program and writes the ctest script that runs them.
#
# A suite whose file needs the X server, a bus or another program (the labels
# ORVANE_TEST_NEEDS gives it) runs one process a case: such cases take seconds
# each, run side by side, and a failure names its case. The other suites run
# eight to a process, as the ctest test "units.<folder>.<n>": the program
# links the whole core, and loading its libraries (about 0.6 s of CPU a
# start) costs more than most unit suites take, while a batch still leaves
# the cores something to share. A suite with a cost of its own (a long one)
# keeps a process of its own, "Suite.*".
#
# Inputs: EXECUTABLE, WORKING_DIR, FOLDER (the folder's label), NEEDS_FILE
# (set(needs_<Suite> "labels") and set(serial_<Suite> TRUE) lines), CTEST_FILE,
# COSTS_FILE (the known long cases' seconds, tests/ctest_costs.cmake).

# A quoted label that happens to name a variable ("base") stays a text.
cmake_policy(SET CMP0054 NEW)

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
include("${NEEDS_FILE}")
include("${CMAKE_CURRENT_LIST_DIR}/ctest_costs.cmake")
orvane_read_test_costs("${COSTS_FILE}")

set(script "")
set(batch "")
macro(add_case name filter labels)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " LABELS [==[${labels}]==]")
  if("${labels}" MATCHES "(^|;)clipboard(;|$)")
    string(APPEND script " RESOURCE_LOCK clipboard")
  endif()
  if(serial)
    string(APPEND script " RUN_SERIAL TRUE")
  endif()
  orvane_test_cost_key(cost_key "${name}")
  if(DEFINED ${cost_key})
    string(APPEND script " COST ${${cost_key}}")
  endif()
  string(APPEND script ")\n")
endmacro()

# The listing: a suite line "Suite." (a parameterised one "Prefix/Suite." or
# "Suite/0.  # TypeParam = …"), then its cases indented by two spaces.
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(per_case FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    if(suite AND per_case)
      add_case("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" "${labels}")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    # Labels belong to the suite's own name, without an instantiation's prefix
    # or a typed suite's index.
    string(REGEX REPLACE "/[0-9]+$" "" base "${suite}")
    string(REGEX REPLACE "^.*/" "" base "${base}")
    set(serial "${serial_${base}}")
    if(DEFINED needs_${base})
      set(per_case TRUE)
      set(labels "${FOLDER};${needs_${base}}")
    else()
      set(per_case FALSE)
      set(serial FALSE)
      orvane_test_cost_key(cost_key "${suite}.*")
      if(DEFINED ${cost_key})
        add_case("${suite}.*" "${suite}.*" "${FOLDER}")
      else()
        list(APPEND batch "${suite}.*")
      endif()
    endif()
  endif()
endforeach()

set(serial FALSE)
set(chunk "")
set(chunks 0)
foreach(entry IN LISTS batch)
  list(APPEND chunk "${entry}")
  list(LENGTH chunk size)
  if(size EQUAL 8)
    math(EXPR chunks "${chunks} + 1")
    list(JOIN chunk ":" filter)
    add_case("units.${FOLDER}.${chunks}" "${filter}" "${FOLDER}")
    set(chunk "")
  endif()
endforeach()
if(chunk)
  math(EXPR chunks "${chunks} + 1")
  list(JOIN chunk ":" filter)
  add_case("units.${FOLDER}.${chunks}" "${filter}" "${FOLDER}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
