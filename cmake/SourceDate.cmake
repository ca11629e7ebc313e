# The time of the last commit, for reproducible builds: the date of the manual pages and every
# time stamp of the Debian package, unless the one who builds it sets SOURCE_DATE_EPOCH. Read
# when the build is configured; without a commit to take it from (a source archive) it stays
# empty, and the files carry the time they were made.
set(KV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(KV_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE KV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
