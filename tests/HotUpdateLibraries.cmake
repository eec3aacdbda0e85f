# Hot-update libraries for the loader's tests and bench, built and signed by
# mr_add_hot_update_library. Sources end in .cc so that the test glob leaves them out.
include(${CMAKE_SOURCE_DIR}/cmake/HotUpdateLibrary.cmake)

set(_hu ${CMAKE_CURRENT_SOURCE_DIR}/launcher/HotUpdateLoaderLibs)
# Loads: registers HotUpdateFixture.Greeter and IGreeter.
mr_add_hot_update_library(HotUpdateFixtureGood ASSEMBLY HotUpdateGood SOURCES ${_hu}/Good.cc)
# Another library of the same simple name: refused once the first is loaded.
mr_add_hot_update_library(HotUpdateFixtureTwin ASSEMBLY HotUpdateGood SOURCES ${_hu}/Named.cc)
target_compile_definitions(HotUpdateFixtureTwin PRIVATE HOT_UPDATE_FIXTURE_TYPE=TwinOnly)
# Never loaded: only ever offered with a missing, broken or foreign signature.
mr_add_hot_update_library(HotUpdateFixtureSigned ASSEMBLY HotUpdateSigned SOURCES ${_hu}/Named.cc)
target_compile_definitions(HotUpdateFixtureSigned PRIVATE HOT_UPDATE_FIXTURE_TYPE=SignedOnly)
# Built for another framework version.
mr_add_hot_update_library(HotUpdateFixtureOldAbi ASSEMBLY HotUpdateOldAbi FRAMEWORK_VERSION "ModuleRuntime 0.9"
                          SOURCES ${_hu}/Named.cc)
target_compile_definitions(HotUpdateFixtureOldAbi PRIVATE HOT_UPDATE_FIXTURE_TYPE=OldAbiOnly)
# 4 MiB, for bench_hot_update_load.
mr_add_hot_update_library(HotUpdateFixtureLarge ASSEMBLY HotUpdateLarge SOURCES ${_hu}/Large.cc)

set(_hu_defs MR_HOT_UPDATE_FIXTURE_DIR="${CMAKE_BINARY_DIR}/hot_update"
             MR_HOT_UPDATE_PRIVATE_KEY="${MR_HOT_UPDATE_PRIVATE_KEY}"
             MR_HOT_UPDATE_PUBLIC_KEY="${MR_HOT_UPDATE_PUBLIC_KEY}"
             MR_HOT_UPDATE_SETTINGS="${MR_HOT_UPDATE_SETTINGS}")
if(TARGET launcher_tests)
  add_dependencies(launcher_tests HotUpdateFixtureGood HotUpdateFixtureTwin HotUpdateFixtureSigned HotUpdateFixtureOldAbi)
  target_compile_definitions(launcher_tests PRIVATE ${_hu_defs} MR_SIGN_LIBRARY_TOOL="$<TARGET_FILE:sign_library>")
  add_dependencies(launcher_tests sign_library)
  # The remote checks run against the development content server in-process.
  target_link_libraries(launcher_tests PRIVATE content_server_lib OpenSSL::Crypto)
endif()

# The bench target is made after this folder; wire it up once the whole tree is read.
set_property(GLOBAL PROPERTY MR_HOT_UPDATE_FIXTURE_DEFINITIONS ${_hu_defs})
function(_mr_wire_hot_update_bench)
  if(TARGET bench_hot_update_load)
    get_property(_defs GLOBAL PROPERTY MR_HOT_UPDATE_FIXTURE_DEFINITIONS)
    add_dependencies(bench_hot_update_load HotUpdateFixtureLarge)
    target_compile_definitions(bench_hot_update_load PRIVATE ${_defs})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _mr_wire_hot_update_bench)

# The launcher road's stand-ins for the three game assemblies, signed like the game's.
set(_lf ${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_fixture)
mr_add_hot_update_library(LauncherFixtureConfig ASSEMBLY Config SOURCES ${_lf}/Config.cc LINK ModuleRuntime)
mr_add_hot_update_library(LauncherFixtureProto ASSEMBLY Proto SOURCES ${_lf}/Proto.cc ${_lf}/pb_launcher.proto
                          LINK ModuleRuntime protobuf::libprotobuf)
protobuf_generate(TARGET LauncherFixtureProto IMPORT_DIRS ${_lf} PROTOC_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/launcher_proto)
target_include_directories(LauncherFixtureProto PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/launcher_proto
                           ${CMAKE_CURRENT_BINARY_DIR}/launcher_proto/launcher/launcher_fixture)
mr_add_hot_update_library(LauncherFixtureProjectRuntime ASSEMBLY ProjectRuntime SOURCES ${_lf}/ProjectRuntime.cc
                          LINK ModuleRuntime)
if(TARGET launcher_tests)
  add_dependencies(launcher_tests LauncherFixtureConfig LauncherFixtureProto LauncherFixtureProjectRuntime)
  target_link_libraries(launcher_tests PRIVATE content_build_lib)
endif()
