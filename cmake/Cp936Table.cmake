# The table of code page 936 the Windows build converts with (common/platform/cp936_table.h),
# made at build time by cp936_table_tool, built for and run on the build machine with the
# build machine's compiler: the converter it asks is the C library's iconv, the one the
# Linux build converts with, so both builds convert every byte sequence the same.
# Sets QEL_CP936_TABLE to the generated source and QEL_CP936_TOOL to the tool.
find_program(QEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(src ${CMAKE_SOURCE_DIR}/src)
set(QEL_CP936_TOOL_SOURCES
  ${src}/common/platform/cp936_table_tool.cpp
  ${src}/common/gbk.cpp
  ${src}/common/platform/posix/cp936.cpp)
set(QEL_CP936_TOOL ${CMAKE_BINARY_DIR}/host/cp936_table_tool CACHE INTERNAL "")
set(QEL_CP936_TABLE ${CMAKE_BINARY_DIR}/generated/cp936_table.cpp)
add_custom_command(OUTPUT ${QEL_CP936_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${QEL_HOST_CXX} -std=c++20 -O1 -I${src} ${QEL_CP936_TOOL_SOURCES} -o ${QEL_CP936_TOOL}
  DEPENDS ${QEL_CP936_TOOL_SOURCES} ${src}/common/gbk.h ${src}/common/platform/cp936.h
  COMMENT "Building cp936_table_tool for the build machine"
  VERBATIM)
add_custom_command(OUTPUT ${QEL_CP936_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${QEL_CP936_TOOL} table ${QEL_CP936_TABLE}
  DEPENDS ${QEL_CP936_TOOL}
  COMMENT "Making the code page 936 table from iconv"
  VERBATIM)
unset(src)
