# Turns one scdoc page into roff: cmake -DSCDOC=... -DINPUT=page.1.scd -DOUTPUT=page.1
# -DVERSION=x.y.z -P scdoc.cmake. The page names the version as @PROJECT_VERSION@. The roff
# goes to a temporary file first, so that a failed run leaves no page for the build to trust.
file(READ ${INPUT} text)
set(PROJECT_VERSION ${VERSION})
string(CONFIGURE "${text}" text @ONLY)
file(WRITE ${OUTPUT}.scd "${text}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUTPUT}.scd OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE status)
file(REMOVE ${OUTPUT}.scd)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
