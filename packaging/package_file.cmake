# Makes one installed file from its source, run as
#   cmake -DKIND=... -DIN=... -DOUT=... [-DVERSION=...] -P package_file.cmake
#
#   KIND=manpage    IN a manual page: its .TH line gets "qirapos VERSION" as
#                   the source field, /usr/share/doc/qirapos becomes DOCDIR,
#                   then OUT is the page gzipped
#   KIND=changelog  OUT is IN gzipped
#   KIND=copyright  IN the LICENSE file; OUT the same licence in Debian's
#                   machine-readable copyright format
#
# gzip -9n: best compression, no name or time stamp in the header, so the
# same sources give the same bytes.
cmake_minimum_required(VERSION 3.20)

function(gzip_to from to)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${from} OUTPUT_FILE ${to} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${from} failed: ${rc}")
  endif()
endfunction()

if(KIND STREQUAL "manpage")
  file(READ ${IN} page)
  string(REGEX REPLACE "(\\.TH [^\n]*)\"qirapos [^\"]*\"" "\\1\"qirapos ${VERSION}\"" page "${page}")
  string(REPLACE "/usr/share/doc/qirapos" "${DOCDIR}" page "${page}")
  file(WRITE ${OUT}.tmp "${page}")
  gzip_to(${OUT}.tmp ${OUT})
  file(REMOVE ${OUT}.tmp)
elseif(KIND STREQUAL "changelog")
  gzip_to(${IN} ${OUT})
elseif(KIND STREQUAL "copyright")
  # LICENSE: a title line, a blank line, the copyright line, a blank line,
  # then the licence's paragraphs.
  file(READ ${IN} licence)
  if(NOT licence MATCHES "^[^\n]*\n\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "${IN}: not a title, a copyright line and the licence")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  # Continuation lines start with a space; an empty line becomes " .".
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  file(WRITE ${OUT}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: qirapos\n"
    "Upstream-Contact: ${CONTACT}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    "${text}\n")
else()
  message(FATAL_ERROR "unknown KIND ${KIND}")
endif()
