# A folder's files include nothing of the layers above it or beside it:
# cmake -DFOLDER=DIR -DFORBIDDEN=REGEX -P layers.cmake fails, naming each include
# whose path matches REGEX.
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(found "")
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${FORBIDDEN})")
  foreach(line ${includes})
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that reach across the layers:${found}")
endif()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no source files in ${FOLDER}")
endif()
