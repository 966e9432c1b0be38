# SPDX-License-Identifier: GPL-3.0-or-later
# One program's bash completion, made from its own --help as the manual
# page is: the option rows (`--name`, `--name=VALUE`, `--name[=VALUE]`) and
# what the usage line takes after the options; and the words an argument
# may be, as the program names them when it rejects one.
#
#   cmake -DPROGRAM=BINARY -DNAME=COMMAND -DTEMPLATE=FILE -DOUTPUT=FILE -P make.cmake
execute_process(COMMAND ${PROGRAM} --help --encoding=utf-8 OUTPUT_VARIABLE help
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${failed}")
endif()
# One list item a line: CMake's lists would also part at ';' and join
# across '[' ']', so those stand aside while the lines are parted.
string(REPLACE ";" "<semicolon>" help "${help}")
string(REPLACE "[" "<open>" help "${help}")
string(REPLACE "]" "<close>" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(OPTIONS "")
set(ARGUMENTS "")
set(OPERANDS none)
foreach(line IN LISTS lines)
  string(REPLACE "<open>" "[" line "${line}")
  string(REPLACE "<close>" "]" line "${line}")
  if(line MATCHES "^Usage: [^ ]+ \\[OPTION\\]\\.\\.\\. (.*)$")
    # "[FILE]" a file, "[--] PROGRAM [ARG]..." a command and its arguments.
    set(usage "${CMAKE_MATCH_1}")
    if(usage MATCHES "PROGRAM")
      set(OPERANDS command)
    elseif(usage MATCHES "FILE")
      set(OPERANDS file)
    endif()
  elseif(line MATCHES "^      --([a-z][a-z-]*)(\\[?=)?([^ ]*)")
    set(name --${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 STREQUAL "=")
      set(value "${CMAKE_MATCH_3}")
      string(APPEND OPTIONS " ${name}=")
      string(APPEND ARGUMENTS "    ${name}) echo 'required:${value}")
      # Where the argument is one of a few words, the program's complaint
      # about an empty one names them: "(cp949 or utf-8)". --version after
      # it, so that nothing runs if the empty one were taken.
      if(NOT value MATCHES "^(FILE|DIR|NAME)$")
        execute_process(COMMAND ${PROGRAM} ${name}= --version
                        OUTPUT_QUIET ERROR_VARIABLE complaint)
        if(complaint MATCHES "\(([a-z0-9-]+(, [a-z0-9-]+)* or [a-z0-9-]+)\)")
          string(REGEX REPLACE ",? or |, " " " choices "${CMAKE_MATCH_1}")
          string(APPEND ARGUMENTS "=${choices}")
        endif()
      endif()
      string(APPEND ARGUMENTS "' ;;\n")
    elseif(CMAKE_MATCH_2 STREQUAL "[=")
      string(REGEX REPLACE "\\]$" "" value "${CMAKE_MATCH_3}")
      string(APPEND OPTIONS " ${name}")
      string(APPEND ARGUMENTS "    ${name}) echo 'optional:${value}' ;;\n")
    else()
      string(APPEND OPTIONS " ${name}")
    endif()
  endif()
endforeach()
if(OPTIONS STREQUAL "")
  message(FATAL_ERROR "no option rows in ${PROGRAM} --help")
endif()
string(STRIP "${OPTIONS}" OPTIONS)
string(STRIP "${ARGUMENTS}" ARGUMENTS)
set(ARGUMENTS "    ${ARGUMENTS}")
set(PROGRAM ${NAME})
string(REPLACE "-" "_" FUNCTION "${NAME}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
