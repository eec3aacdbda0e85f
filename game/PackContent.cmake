# Packs the sample game's content: run by the game_content target as
#   cmake -DCONTENT_DIR=... -DSTAGE_DIR=... -DLIBRARY_DIR=<folder of Config.so, Proto.so, ProjectRuntime.so>
#         -DCONTENT_BUILD=... -DSIGNING_KEY=... -DSTREAMING_DIR=... -DREMOTE_DIR=... -P PackContent.cmake
# The libraries join the sources under their fixed keys, content_build signs and packs them,
# the built-in tree goes into the player's streaming assets (appInfo.json there is kept) and
# the remote tree is published twice, as the Android and the AndroidPreTest trees.
foreach(_v CONTENT_DIR STAGE_DIR LIBRARY_DIR CONTENT_BUILD SIGNING_KEY STREAMING_DIR REMOTE_DIR)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "PackContent.cmake needs ${_v}")
  endif()
endforeach()

set(_source ${STAGE_DIR}/source)
set(_out ${STAGE_DIR}/out)
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${_source})
file(COPY ${CONTENT_DIR}/Assets ${CONTENT_DIR}/Scenes ${CONTENT_DIR}/Remote DESTINATION ${_source})
file(MAKE_DIRECTORY ${_source}/Assets/HotUpdateDlls/HotUpdateDll)
foreach(_name Config Proto ProjectRuntime)
  file(COPY_FILE ${LIBRARY_DIR}/${_name}.so ${_source}/Assets/HotUpdateDlls/HotUpdateDll/${_name}.dll.bytes)
endforeach()
# Game data for the download: enough bytes that the progress bar moves.
string(REPEAT "stage data of the sample game, downloaded on the remote road.\n" 16384 _data)
file(WRITE ${_source}/Remote/stage_data.bytes "${_data}")

execute_process(COMMAND ${CONTENT_BUILD} --manifest ${CONTENT_DIR}/manifest.json --source ${_source} --out ${_out}
                        --signing-key ${SIGNING_KEY}
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "content_build failed (${_rc})")
endif()

file(REMOVE_RECURSE ${STREAMING_DIR}/aa)
file(MAKE_DIRECTORY ${STREAMING_DIR})
file(COPY ${_out}/streaming/aa DESTINATION ${STREAMING_DIR})

file(REMOVE_RECURSE ${REMOTE_DIR})
foreach(_tree Android AndroidPreTest)
  file(MAKE_DIRECTORY ${REMOTE_DIR}/${_tree})
  file(GLOB _remote ${_out}/remote/*)
  file(COPY ${_remote} DESTINATION ${REMOTE_DIR}/${_tree})
  file(COPY ${CONTENT_DIR}/publish/${_tree}/Publish DESTINATION ${REMOTE_DIR}/${_tree})
endforeach()
file(REMOVE_RECURSE ${STAGE_DIR}/source)
