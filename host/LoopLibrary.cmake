# The IO engine and the loop: drives a loaded plug-in's devices as the audio
# server does, plays a source into the Feed device and checks what the
# microphone gives back. Sound files through libsndfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(QuorviaHostLoop STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DeviceTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceIO.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RealTimeEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VirtualTimeEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestSignal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundFileSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundFileSink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopVerifier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopClients.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopDevices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopReport.cpp
)
target_include_directories(QuorviaHostLoop PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
find_package(Threads REQUIRED)
target_link_libraries(QuorviaHostLoop PUBLIC QuorviaHost PkgConfig::SNDFILE Threads::Threads)
