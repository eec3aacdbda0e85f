# Hot-update libraries: game code delivered as content and loaded from its bytes by
# engine/HotUpdate/CodeLoader.h. Include once, from any folder.
#
#   mr_add_hot_update_library(<target> SOURCES <files...> [ASSEMBLY <simple name>]
#                             [LINK <libraries...>] [FRAMEWORK_VERSION <text>])
#
# builds <target> as a module (no soname; it is never linked against) with the assembly name
# ASSEMBLY (default: the target's name), forces engine/HotUpdate/HotUpdateLibrary.h into
# every source so that its types register through the entry point only, adds the entry point,
# and signs the built file with the development key: <file>.sig next to it holds the Base64
# signature. FRAMEWORK_VERSION declares another framework version than the tree's own (a
# library that the loader must refuse). The target's property HOT_UPDATE_SIGNATURE names
# the signature file.
#
# The development key pair is made at configure time when missing, inside the build folder
# only (keys/, private key mode 0600), never in the source tree or in content. The public
# key goes into the player's settings asset that the build writes:
#   MR_HOT_UPDATE_PRIVATE_KEY   ${CMAKE_BINARY_DIR}/keys/hot_update_signing.pem
#   MR_HOT_UPDATE_PUBLIC_KEY    ${CMAKE_BINARY_DIR}/keys/hot_update_signing.pub.pem
#   MR_PLAYER_DATA_ROOT         ${CMAKE_BINARY_DIR}/player (the player's --data-root)
#   MR_HOT_UPDATE_SETTINGS      <data root>/Data/Resources/Settings/HotUpdateSettings.asset
include_guard(GLOBAL)

find_program(MR_OPENSSL_PROGRAM openssl REQUIRED)

set(MR_HOT_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/keys)
set(MR_HOT_UPDATE_PRIVATE_KEY ${MR_HOT_UPDATE_KEY_DIR}/hot_update_signing.pem)
set(MR_HOT_UPDATE_PUBLIC_KEY ${MR_HOT_UPDATE_KEY_DIR}/hot_update_signing.pub.pem)
set(MR_PLAYER_DATA_ROOT ${CMAKE_BINARY_DIR}/player)
set(MR_HOT_UPDATE_SETTINGS ${MR_PLAYER_DATA_ROOT}/Data/Resources/Settings/HotUpdateSettings.asset)

if(NOT EXISTS ${MR_HOT_UPDATE_PRIVATE_KEY})
  file(MAKE_DIRECTORY ${MR_HOT_UPDATE_KEY_DIR})
  file(CHMOD ${MR_HOT_UPDATE_KEY_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # umask 077: the private key is never readable by others, not even for a moment.
  execute_process(
    COMMAND sh -c "umask 077 && exec \"$0\" genpkey -algorithm ed25519 -out \"$1\"" ${MR_OPENSSL_PROGRAM} ${MR_HOT_UPDATE_PRIVATE_KEY}
    RESULT_VARIABLE _mr_keygen OUTPUT_QUIET ERROR_VARIABLE _mr_keygen_err)
  if(NOT _mr_keygen EQUAL 0)
    message(FATAL_ERROR "openssl could not make the hot-update signing key: ${_mr_keygen_err}")
  endif()
  file(REMOVE ${MR_HOT_UPDATE_PUBLIC_KEY})
endif()
file(CHMOD ${MR_HOT_UPDATE_PRIVATE_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
if(NOT EXISTS ${MR_HOT_UPDATE_PUBLIC_KEY})
  execute_process(COMMAND ${MR_OPENSSL_PROGRAM} pkey -in ${MR_HOT_UPDATE_PRIVATE_KEY} -pubout -out ${MR_HOT_UPDATE_PUBLIC_KEY}
                  RESULT_VARIABLE _mr_pub ERROR_VARIABLE _mr_pub_err)
  if(NOT _mr_pub EQUAL 0)
    message(FATAL_ERROR "openssl could not write the hot-update public key: ${_mr_pub_err}")
  endif()
endif()

# The player's settings: the public key, as a JSON string (PEM holds no quote or backslash).
file(READ ${MR_HOT_UPDATE_PUBLIC_KEY} _mr_pub_pem)
string(REPLACE "\n" "\\n" _mr_pub_json "${_mr_pub_pem}")
file(CONFIGURE OUTPUT ${MR_HOT_UPDATE_SETTINGS} CONTENT "{\n  \"trustedPublicKey\": \"${_mr_pub_json}\"\n}\n" @ONLY)

# The signer the build and the content build call.
if(NOT TARGET sign_library)
  add_executable(sign_library ${CMAKE_SOURCE_DIR}/apps/sign_library/main.cpp)
  target_include_directories(sign_library PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(sign_library PRIVATE MR_ASSEMBLY_NAME="sign_library")
  target_link_libraries(sign_library PRIVATE engine runtime)
endif()

function(mr_add_hot_update_library target)
  cmake_parse_arguments(PARSE_ARGV 1 HU "" "ASSEMBLY;FRAMEWORK_VERSION" "SOURCES;LINK")
  if(NOT HU_SOURCES)
    message(FATAL_ERROR "mr_add_hot_update_library(${target}): SOURCES is required")
  endif()
  if(NOT HU_ASSEMBLY)
    set(HU_ASSEMBLY ${target})
  endif()
  add_library(${target} MODULE ${HU_SOURCES} ${CMAKE_SOURCE_DIR}/engine/HotUpdate/HotUpdateEntry.cc)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${target}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/hot_update)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE MR_ASSEMBLY_NAME="${HU_ASSEMBLY}")
  if(HU_FRAMEWORK_VERSION)
    target_compile_definitions(${target} PRIVATE MR_HOT_UPDATE_FRAMEWORK_VERSION="${HU_FRAMEWORK_VERSION}")
  endif()
  target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/engine/HotUpdate/HotUpdateLibrary.h)
  # The framework's libraries are already in the process; the module binds to those copies.
  target_link_libraries(${target} PRIVATE engine runtime ${HU_LINK})
  # A new key pair relinks, and so re-signs, every library.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${MR_HOT_UPDATE_PRIVATE_KEY})
  set(_sig $<TARGET_FILE:${target}>.sig)
  add_dependencies(${target} sign_library)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sign_library --key ${MR_HOT_UPDATE_PRIVATE_KEY} --in $<TARGET_FILE:${target}> --out ${_sig}
    VERBATIM)
  set_target_properties(${target} PROPERTIES HOT_UPDATE_SIGNATURE ${CMAKE_BINARY_DIR}/hot_update/${target}.so.sig)
endfunction()
