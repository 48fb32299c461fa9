# The tree's C++ files as clang-format writes them (.clang-format at the root):
# `clang-format --dry-run --Werror` over src, tests, bench, fuzz and tools, the
# include test's fixture tree excepted. Run by ctest as test_format.
#   cmake -DCLANG_FORMAT=clang-format -DROOT=<source dir> -P check_format.cmake
set(_files "")
foreach(_dir src tests bench fuzz tools)
  file(GLOB_RECURSE _found LIST_DIRECTORIES false
       ${ROOT}/${_dir}/*.cpp ${ROOT}/${_dir}/*.h ${ROOT}/${_dir}/*.hpp)
  list(APPEND _files ${_found})
endforeach()
list(FILTER _files EXCLUDE REGEX "^${ROOT}/tests/data/")
list(LENGTH _files _count)
if(_count LESS 100)
  message(FATAL_ERROR "only ${_count} files found under ${ROOT}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "clang-format: the files above differ from the tree's style (clang-format -i them)")
endif()
message(STATUS "${_count} files as clang-format writes them")
