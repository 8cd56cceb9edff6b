# Renders the manual page PAGE as plain text (no overstriking, no escape
# sequences) into OUTPUT, with CR LF line ends for Windows editors.
#   cmake -DGROFF=groff -DPAGE=man/zarnik.1 -DOUTPUT=zarnik.txt -P render_man_page.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  COMMAND_ERROR_IS_FATAL ANY)
if(warnings)
  message(FATAL_ERROR "groff: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT} "${text}")
