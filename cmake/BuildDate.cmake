# The driver version is derived from the build date. To make one commit always give one version,
# the date is the date of the last commit (or SOURCE_DATE_EPOCH when set), in the compiler's
# __DATE__ form ("Dec  7 2016"). The header is rewritten only when the date changes.
add_custom_target(slate_build_date
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${CMAKE_BINARY_DIR}/generated/build_date.h
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildDate.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/build_date.h
  COMMENT "Build date from the last commit")
