# Rewrites the header uic made from form.ui so that the pages of the stack and
# the content of the scroll area are created inside the widget that holds them.
#
# uic creates those widgets without a parent and adds them afterwards. The stack
# carries a style sheet, so adding a page that already holds its widgets moves
# the whole page into the sheet's domain: every widget of the page is styled
# again and every widget with a sheet of its own is polished on the spot, for
# pages nobody sees at start-up. Created in place, each widget is styled once as
# it is made, and addWidget / setWidget find it already where it belongs (both
# only reparent a widget that is elsewhere). Nothing else in the header changes.
#
#   cmake -DIN=uic/ui_form.h -DOUT=ui_form.h -P parent_pages.cmake
file(READ "${IN}" text)

# (Matched without the statement's ";", which would split the CMake list.)
string(REGEX MATCHALL "\n *[A-Za-z_][A-Za-z_0-9]* = new QWidget\\(\\)" orphans "${text}")
if(NOT orphans)
  message(FATAL_ERROR "parent_pages: no widget without a parent in ${IN}; has uic changed?")
endif()
set(pages 0)
foreach(line IN LISTS orphans)
  string(REGEX REPLACE "^\n *([A-Za-z_0-9]+) = .*" "\\1" name "${line}")
  if(text MATCHES "\n *([A-Za-z_0-9]+)->addWidget\\(${name}\\);")
    set(parent "${CMAKE_MATCH_1}")
    math(EXPR pages "${pages} + 1")
  elseif(text MATCHES "\n *([A-Za-z_0-9]+)->setWidget\\(${name}\\);")
    set(parent "${CMAKE_MATCH_1}->viewport()")
  else()
    message(FATAL_ERROR "parent_pages: ${name} is created without a parent and is neither a page nor a scroll area's content")
  endif()
  string(REPLACE "${line};" "\n        ${name} = new QWidget(${parent});" text "${text}")
endforeach()
if(pages EQUAL 0)
  message(FATAL_ERROR "parent_pages: no page of a stack found in ${IN}")
endif()

# Written only when it changes, so that an unchanged form recompiles nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
