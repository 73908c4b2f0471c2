# JUCE from Debian's juce-modules-source, copied into the build tree so that
# our patches (gpu/juce_patches) apply to the copy and never to /usr/share.
# All JUCE configuration flags live in this file.

set(HALVERN_JUCE_SOURCE "/usr/share/juce/modules" CACHE PATH "Pristine JUCE modules")
if(NOT EXISTS "${HALVERN_JUCE_SOURCE}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${HALVERN_JUCE_SOURCE} (package juce-modules-source)")
endif()

set(HALVERN_JUCE_COPY "${CMAKE_BINARY_DIR}/juce")
file(GLOB HALVERN_JUCE_PATCHES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/gpu/juce_patches/*.patch")
list(SORT HALVERN_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVERN_JUCE_PATCHES})

# Re-copy only when the patch set changes, so unchanged JUCE objects stay built.
set(_stamp_text "${HALVERN_JUCE_SOURCE}")
foreach(p IN LISTS HALVERN_JUCE_PATCHES)
    file(SHA256 "${p}" _h)
    string(APPEND _stamp_text ";${p}=${_h}")
endforeach()
string(SHA256 _stamp "${_stamp_text}")
set(_stamp_file "${HALVERN_JUCE_COPY}/.halvern_stamp")
set(_old_stamp "")
if(EXISTS "${_stamp_file}")
    file(READ "${_stamp_file}" _old_stamp)
endif()

if(NOT _old_stamp STREQUAL _stamp)
    find_program(PATCH_EXECUTABLE patch REQUIRED)
    set(_tmp "${CMAKE_BINARY_DIR}/juce.tmp")
    file(REMOVE_RECURSE "${_tmp}")
    file(MAKE_DIRECTORY "${_tmp}")
    file(COPY "${HALVERN_JUCE_SOURCE}" DESTINATION "${_tmp}")
    foreach(p IN LISTS HALVERN_JUCE_PATCHES)
        # --binary keeps the CRLF line ends of JUCE's sources intact.
        execute_process(
            COMMAND "${PATCH_EXECUTABLE}" -p1 --binary --forward --batch --no-backup-if-mismatch -i "${p}"
            WORKING_DIRECTORY "${_tmp}/modules"
            RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "JUCE patch failed: ${p}\n${_out}\n${_err}")
        endif()
    endforeach()
    file(WRITE "${_tmp}/.halvern_stamp" "${_stamp}")
    # file(COPY) keeps the pristine timestamps, so only patched sources rebuild.
    file(REMOVE_RECURSE "${HALVERN_JUCE_COPY}")
    file(RENAME "${_tmp}" "${HALVERN_JUCE_COPY}")
    list(LENGTH HALVERN_JUCE_PATCHES _n)
    message(STATUS "JUCE modules copied to ${HALVERN_JUCE_COPY} with ${_n} patch(es)")
endif()

set(HALVERN_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp)

set(HALVERN_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CAMERA=0
    JUCE_JACK=1
    JUCE_ALSA=1
    "JUCE_JACK_CLIENT_NAME=\"Halvern\""
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=1
    "JUCE_APPLICATION_NAME_STRING=\"Halvern\""
    "JUCE_APPLICATION_VERSION_STRING=\"${PROJECT_VERSION}\"")
foreach(m IN LISTS HALVERN_JUCE_MODULES)
    list(APPEND HALVERN_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()

set(_juce_sources)
foreach(m IN LISTS HALVERN_JUCE_MODULES)
    file(GLOB _m_cpp "${HALVERN_JUCE_COPY}/modules/${m}/${m}*.cpp")
    list(APPEND _juce_sources ${_m_cpp})
endforeach()

find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVERN_SYS REQUIRED IMPORTED_TARGET freetype2 alsa libcurl libpng libjpeg zlib gl)
find_package(Threads REQUIRED)

add_library(juce_modules STATIC ${_juce_sources})
target_include_directories(juce_modules SYSTEM PUBLIC "${HALVERN_JUCE_COPY}/modules")
target_compile_definitions(juce_modules PUBLIC ${HALVERN_JUCE_DEFINITIONS}
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_compile_options(juce_modules PRIVATE -w)
target_link_libraries(juce_modules PUBLIC PkgConfig::HALVERN_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)
