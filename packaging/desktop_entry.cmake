# Run by `cmake --install` (and by cpack): writes the menu entry for the
# program where this install puts it. The place is known only now, as
# `cmake --install --prefix` may change the prefix the build was configured
# with.
#
#   vornask_write_desktop_entry(<template> <scratch folder> <program path> <out: entry written>)
#
# The entry is written into a folder of its own under the scratch folder
# (two installs at once, to two places, each write their own) for the
# caller's file(INSTALL), which must run at the install script's top level
# to be listed in the install manifest.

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

function(vornask_write_desktop_entry template scratch program out)
  vornask_desktop_exec_argument(exec_program "${program}")
  string(MD5 destination "$ENV{DESTDIR}${program}")
  string(RANDOM LENGTH 12 tag)
  get_filename_component(name "${template}" NAME_WLE)
  set(entry "${scratch}/${destination}-${tag}/${name}")
  configure_file("${template}" "${entry}" @ONLY)
  set(${out} "${entry}" PARENT_SCOPE)
endfunction()
