# The user manual: docs/manual/Manual.ms typeset with groff's ms macros into a PDF (Debian's groff
# package: groff and its PDF writer gropdf). The working folder's docs/Manual.pdf is this file.
#
#   skyloom_manual(output): a rule that makes the manual at output, with the program's version in its
#   page headers.
find_program(SKYLOOM_GROFF groff)
if(NOT SKYLOOM_GROFF)
  message(FATAL_ERROR "groff is needed to make the manual (docs/Manual.pdf): install the Debian package "
                      "groff (./setup.sh does)")
endif()

function(skyloom_manual output)
  set(source ${PROJECT_SOURCE_DIR}/docs/manual/Manual.ms)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${SKYLOOM_GROFF} -DSOURCE=${source} -DOUTPUT=${output}
            -DVERSION=${SKYLOOM_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/make_manual.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/make_manual.cmake
    COMMENT "Typesetting the manual"
    VERBATIM)
endfunction()
