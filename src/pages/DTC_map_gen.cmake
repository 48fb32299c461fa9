# Turns DTC_map.tsv (one "CODE<TAB>description" line per code, UTF-8, sorted by code)
# into a C++ unit holding the table as constant data.
#   cmake -DINPUT=<tsv> -DOUTPUT=<cpp> -P DTC_map_gen.cmake
# The file is checked as it is read: a malformed line, a duplicate or an unsorted code
# stops the build, because the lookup is a binary search over the generated array.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "DTC_map_gen.cmake needs -DINPUT=<tsv> -DOUTPUT=<cpp>")
endif()

file(READ "${INPUT}" content)

# CMake lists split on ';' and treat '[' ']' specially, so those characters travel
# through the line split under placeholders and come back unchanged.
string(REPLACE ";" "@DTC_SEMICOLON@" content "${content}")
string(REPLACE "[" "@DTC_LBRACKET@" content "${content}")
string(REPLACE "]" "@DTC_RBRACKET@" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REGEX REPLACE "\n$" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(body "")
set(previous "")
set(count 0)
set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(NOT line MATCHES "^([PUCB][0-9A-Z][0-9A-Z][0-9A-Z][0-9A-Z])\t([^\t]+)$")
    message(FATAL_ERROR "${INPUT}:${line_no}: expected a five-character code, one TAB and a description")
  endif()
  set(code "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  if(text MATCHES "[\\\\]" OR text MATCHES "^[ ]|[ ]$")
    message(FATAL_ERROR "${INPUT}:${line_no}: ${code}: backslash or leading/trailing blank in the description")
  endif()
  if(NOT previous STREQUAL "" AND NOT previous STRLESS code)
    message(FATAL_ERROR "${INPUT}:${line_no}: ${code} is a duplicate or out of order (after ${previous})")
  endif()
  set(previous "${code}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "@DTC_SEMICOLON@" ";" text "${text}")
  string(REPLACE "@DTC_LBRACKET@" "[" text "${text}")
  string(REPLACE "@DTC_RBRACKET@" "]" text "${text}")
  string(APPEND body "    {\"${code}\", \"${text}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no entries")
endif()

set(unit "// Generated from DTC_map.tsv at build time; edit that file, not this one.
#include \"pages/DTC_map.h\"

#include <algorithm>
#include <functional>
#include <iterator>

namespace diag {
namespace {

constexpr DtcEntry kDtcEntries[] = {
${body}};

// The lookup is a binary search: the order is part of the table's contract.
static_assert(std::ranges::adjacent_find(kDtcEntries, std::ranges::greater_equal{}, &DtcEntry::code) ==
              std::ranges::end(kDtcEntries), \"DTC codes must be unique and sorted\");

}  // namespace

constinit const std::span<const DtcEntry> DTC_INFO_MAP{kDtcEntries};

}  // namespace diag
")

# Rewrite only on change, so that touching the TSV without editing it recompiles nothing.
file(WRITE "${OUTPUT}.tmp" "${unit}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
