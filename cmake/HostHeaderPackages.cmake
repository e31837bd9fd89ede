# Header-only libraries of the build machine, offered to the Windows build. The toolchain
# looks for packages under the MinGW root only (the build machine's libraries are no use to
# it), and pointing the compiler at /usr/include would bring in the C library's headers for
# Linux; so each library gets a folder of its own holding only its headers, and a small
# package configuration naming that folder.
function(qel_host_header_package name header_dir version)
  if(NOT EXISTS ${header_dir})
    return()
  endif()
  get_filename_component(leaf ${header_dir} NAME)
  set(root ${CMAKE_BINARY_DIR}/host-packages/${name})
  file(MAKE_DIRECTORY ${root}/include)
  file(CREATE_LINK ${header_dir} ${root}/include/${leaf} SYMBOLIC)
  file(WRITE ${root}/${name}Config.cmake
    "if(NOT TARGET ${name}::${name})\n"
    "  add_library(${name}::${name} INTERFACE IMPORTED)\n"
    "  set_target_properties(${name}::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include)\n"
    "endif()\n")
  file(WRITE ${root}/${name}ConfigVersion.cmake
    "set(PACKAGE_VERSION ${version})\n"
    "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
    "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
    "else()\n"
    "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "endif()\n")
  set(${name}_DIR ${root} CACHE PATH "" FORCE)
endfunction()

# The JSON library of the language server and the debug adapter.
if(EXISTS /usr/include/nlohmann/json.hpp)
  file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp majors REGEX "define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" json_version "${majors}")
  if(NOT json_version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(json_version 3.0.0)
  endif()
  qel_host_header_package(nlohmann_json /usr/include/nlohmann ${json_version})
endif()
