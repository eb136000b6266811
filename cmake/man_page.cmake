# Writes the man page of kvx from its own help (cmake -P, at build time): help2man
# reads `kvx --help` (the version is kvx's own, VERSION: `kvx --version` also names
# a driver build, which is no part of the page), the sections of INCLUDE follow, and each
# command's help (`kvx acquire --help`, `kvx sim serve --help` ...) gets a part of
# its own under COMMANDS, so that the page says what the option table says.
# Variables: KVX (the command), HELP2MAN, VERSION, INCLUDE (help2man include file),
# OUTPUT (the page compressed, as it is installed; the plain page is written beside it).

# The commands that a help text lists under "Subcommands:".
function(commands_in help result)
  set(commands "")
  string(REPLACE "\n" ";" lines "${help}")
  set(listing FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Subcommands:")
      set(listing TRUE)
    elseif(listing AND line MATCHES "^  ([a-z][a-z-]*) ")
      list(APPEND commands "${CMAKE_MATCH_1}")
    elseif(listing AND NOT line MATCHES "^ ")
      set(listing FALSE)
    endif()
  endforeach()
  set(${result} "${commands}" PARENT_SCOPE)
endfunction()

function(help_of words result)
  execute_process(COMMAND "${KVX}" ${words} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kvx ${words} --help failed: ${status}")
  endif()
  # The usage line names the program as it was started.
  string(REPLACE "${KVX}" "kvx" help "${help}")
  set(${result} "${help}" PARENT_SCOPE)
endfunction()

file(READ "${INCLUDE}" include)
string(APPEND include "\n[COMMANDS]\n")
help_of("" top)
commands_in("${top}" queue)
while(queue)
  list(POP_FRONT queue command)
  string(REPLACE " " ";" words "${command}")
  help_of("${words}" help)
  commands_in("${help}" inner)
  foreach(sub IN LISTS inner)
    list(APPEND queue "${command} ${sub}")
  endforeach()
  # Preformatted, with what roff would read as its own escapes and requests made plain.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include ".SS \"kvx ${command}\"\n.nf\n${help}.fi\n")
endwhile()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page_file "${OUTPUT}")
file(WRITE "${folder}/kvx.h2m" "${include}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --version-string "${VERSION}"
          --name "acquire, send and inspect waveforms of KVX scopes through their drivers"
          --include "${folder}/kvx.h2m" --output "${page_file}" "${KVX}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
# A list of KEY=VALUE: lines in an option's help (the --sim keys) keeps a line each.
file(READ "${page_file}" page)
string(REGEX REPLACE "\n([a-zA-Z][^\n =]*=[^\n ]*: )" "\n.br\n\\1" page "${page}")
# The help's first line is the page's NAME already, which help2man repeats after the
# include's DESCRIPTION: the description is the include's alone.
string(FIND "${page}" "\n.SH DESCRIPTION\n" description)
string(SUBSTRING "${page}" ${description} -1 rest)
string(FIND "${rest}" "\nkvx \\- " repeated)
if(description GREATER -1 AND repeated GREATER -1)
  math(EXPR repeated "${description} + ${repeated} + 1")
  string(SUBSTRING "${page}" 0 ${repeated} before)
  string(SUBSTRING "${page}" ${repeated} -1 after)
  string(FIND "${after}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${after}" ${line_end} -1 after)
  set(page "${before}${after}")
endif()
file(WRITE "${page_file}" "${page}")
execute_process(COMMAND gzip -9nc "${page_file}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the man page failed: ${status}")
endif()
