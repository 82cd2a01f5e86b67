# Files as earlier builds of the program wrote them (tests/unit/fixtures),
# which every later build must read and write alike. They reach the tests
# as byte arrays in StoredFixtures.h, kStored_<name>, so that no test needs
# the source tree's path when it runs.
function(pelvane_stored_fixtures target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stored_fixtures/${target})
  set(text "// Made by the build from tests/unit/fixtures.\n#pragma once\n")
  foreach(name ${ARGN})
    set(file ${CMAKE_SOURCE_DIR}/tests/unit/fixtures/${name})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    string(MAKE_C_IDENTIFIER ${name} id)
    string(APPEND text "\nconst unsigned char kStored_${id}[] = {${bytes}};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/StoredFixtures.h CONTENT "${text}" @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
