# Typesets the manual: cmake -DGROFF=... -DSOURCE=Manual.ms -DOUTPUT=Manual.pdf -DVERSION=x.y.z -P this.
# A warning of groff fails the build (a macro it does not know would print as text); the PDF appears only
# when it is whole.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(
  COMMAND ${GROFF} -ms -mpdf -Tpdf -ww -dversion=${VERSION} ${SOURCE}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE warnings
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "groff failed on ${SOURCE} (${result}):\n${warnings}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
