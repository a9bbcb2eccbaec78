# Run by `cmake --install` (and by cpack): writes the menu entry for the
# program where this install puts it. The place is known only now, as
# `cmake --install --prefix` may change the prefix the build was configured
# with.
#
#   vornask_write_desktop_entry(<template> <output> <program path>)

# One argument of an Exec line, as a desktop-entry reader gives it back:
# quoted when it holds a reserved character, "%" doubled, and escaped as a
# desktop-entry string.
function(vornask_desktop_exec_argument out argument)
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  if(argument MATCHES "[${first_control}-${last_control}${delete}]")
    message(FATAL_ERROR "a menu entry cannot name a program whose path holds a control character: "
                        "${argument}")
  endif()
  set(exec "${argument}")
  if(exec MATCHES "[ \"'\\\\><~`$&;*?#()|]" OR exec STREQUAL "")
    # Inside double quotes these four keep their meaning unless escaped.
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(${out} "${exec}" PARENT_SCOPE)
endfunction()

function(vornask_write_desktop_entry template output program)
  vornask_desktop_exec_argument(exec_program "${program}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
