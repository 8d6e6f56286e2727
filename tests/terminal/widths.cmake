# Runs SCRIPT with PYTHON and fails unless what it prints is TABLE.
execute_process(COMMAND ${PYTHON} ${SCRIPT} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
file(READ ${TABLE} committed)
if(NOT status EQUAL 0 OR NOT generated STREQUAL committed)
  message(FATAL_ERROR "${TABLE} is not what ${SCRIPT} makes of Unicode's data: run it again")
endif()
