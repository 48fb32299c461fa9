# The DTC description table is compiled into diag_dtc_map from its data file, so that an
# edit of DTC_map.tsv regenerates the unit on the next build and nothing is read from
# the device at run time.
set(DTC_MAP_TSV ${CMAKE_CURRENT_LIST_DIR}/DTC_map.tsv)
set(DTC_MAP_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/DTC_map_gen.cmake)
set(DTC_MAP_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/DTC_map_table.cpp)

add_custom_command(
  OUTPUT ${DTC_MAP_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DTC_MAP_TSV} -DOUTPUT=${DTC_MAP_CPP} -P ${DTC_MAP_GENERATOR}
  DEPENDS ${DTC_MAP_TSV} ${DTC_MAP_GENERATOR}
  COMMENT "Generating the DTC description table from DTC_map.tsv"
  VERBATIM)

set_source_files_properties(${DTC_MAP_CPP} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
target_sources(diag_dtc_map PRIVATE ${DTC_MAP_CPP})
