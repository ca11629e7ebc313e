# Turns one scdoc page into roff: cmake -DSCDOC=... -DINPUT=page.1.scd -DOUTPUT=page.1
# -DVERSION=x.y.z [-DSOURCE_DATE_EPOCH=seconds] -P scdoc.cmake. The page's date is
# SOURCE_DATE_EPOCH's where it is given, as scdoc reads it from the environment. The page names the version as @PROJECT_VERSION@. The roff
# goes to a temporary file first, so that a failed run leaves no page for the build to trust.
file(READ ${INPUT} text)
set(PROJECT_VERSION ${VERSION})
string(CONFIGURE "${text}" text @ONLY)
file(WRITE ${OUTPUT}.scd "${text}")
if(NOT "${SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUTPUT}.scd OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE status)
file(REMOVE ${OUTPUT}.scd)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
