# SPDX-License-Identifier: GPL-3.0-or-later
# One manual page, made from the program's own --help and --version by
# help2man in a UTF-8 locale (in the C locale it would turn every Korean
# text into question marks), then given what help2man cannot give it: a date
# every reader parses, and the help's "Exit status:" as a section of its own.
#
#   cmake -DHELP2MAN=... -DPROGRAM=BINARY -DNAME=TEXT -DINCLUDE=FILE
#         -DOUTPUT=PAGE -DDOCDIR=DIR [-DSOURCE_DATE_EPOCH=SECONDS] -P page.cmake
#
# %DOCDIR% in the included text stands for DIR, the documents' folder as
# the build is configured; the install puts in the one installed to.
#
# SOURCE_DATE_EPOCH, given or in the environment, fixes the page's date, so
# that a build of the same source makes the same page.
if(NOT "${SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
elseif("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --locale=C.UTF-8 "--name=${NAME}"
          "--include=${INCLUDE}" "--help-option=--help --encoding=utf-8"
          "--output=${OUTPUT}.help2man" ${PROGRAM}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${failed}")
endif()
file(READ ${OUTPUT}.help2man page)
file(REMOVE ${OUTPUT}.help2man)
string(TIMESTAMP date "%Y-%m-%d" UTC)
string(REGEX REPLACE "\n\\.TH ([^ ]+) \"1\" \"[^\"]*\"" "\n.TH \\1 \"1\" \"${date}\"" page "${page}")
string(REPLACE "\n.SS \"Exit status:\"\n" "\n.SH \"EXIT STATUS\"\n" page "${page}")
string(REPLACE "%DOCDIR%" "${DOCDIR}" page "${page}")
# The encoding, for man's preprocessor.
file(WRITE ${OUTPUT} ".\\\" -*- coding: UTF-8 -*-\n${page}")
