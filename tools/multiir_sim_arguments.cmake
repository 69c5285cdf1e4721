# Runs multiir_sim with --help and with a wrong argument and checks the exit codes and where the
# usage line goes.
execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "usage: .*--layout mid\\|large.*--scenario NAME" OR NOT err STREQUAL "")
    message(FATAL_ERROR "--help: exit ${rc}, output [${out}], errors [${err}]")
endif()
execute_process(COMMAND ${TOOL} --bogus RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: " OR NOT out STREQUAL "")
    message(FATAL_ERROR "--bogus: exit ${rc}, output [${out}], errors [${err}]")
endif()
