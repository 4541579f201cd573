# The Windows suites: the portable unit and headless-App tests and the Windows-backend tests,
# cross-built and run by ctest through Wine (scripts/wine-run; `make test` opens the session).

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run)
include(GoogleTest)

add_library(tavrel_test_support STATIC
  tests/support/temp_folder.cpp
  tests/support/hostile_files.cpp
  tests/support/test_images.cpp
  tests/support/windows/wic_fixtures.cpp
  tests/support/colour_fixtures.cpp
  tests/support/offscreen_renderer.cpp
  tests/support/windowed_app.cpp
  tests/support/photo_exif.cpp)
target_include_directories(tavrel_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tavrel_test_support PRIVATE ${TAVREL_WARNINGS})
target_link_libraries(tavrel_test_support PUBLIC gtest fmt::fmt tavrel_app windowscodecs ole32 uuid
                      lcms2)

# Tests of Linux parts (its codecs and their profiles, X11 input, the desktop entry, golden
# frames drawn by cairo) and the ones that use POSIX process calls stay out; the Windows backend
# has its own tests in tests/windows (wic_colour_test stands for colour_conversion_test, whose
# WebP and AVIF fixtures need the Linux encoders).
set(linux_only codec_bad_input_test codec_fuzz_regression_test codec_variants_test codec_rows_test
    heif_boxes_test heic_decode_test jpeg_bands_test jpeg_coefficients_test
    x11_input_test
    clipboard_test colour_conversion_test desktop_entry_test
    hostile_files_test frame_test stepping_test
    jxl_decode_test animated_webp_test trash_test)
list(APPEND linux_only wayland_scale_test)  # the Wayland backend's own arithmetic

# Cases that state Linux behaviour (symlinked folders, '\\' as a plain character, the
# language taken from LANGUAGE at the first call; Windows fixes it when the program starts).
# The graces after a stopped decode: Wine's PNG codec spends longer than the test waits on the
# 16-bit 16384 x 16384 file before its first band of rows.
set(windows_excluded_cases
    Paths.AbsolutePathClimbsOutOfASymlinkedFolderAsTheSystemDoes
    Paths.FileNameIsCutOnlyAtTheSeparatorsOfThePlatform
    UiText.PickedOncePerProcess
    DecodeService.AfterAStoppedDecodeTheNextSupersededOneMayRunLonger
    # What Wine's codecs lack: JPEG reduction and embedded thumbnails, and a GIF whose first
    # frame overhangs the screen or whose frame is cut short opens not at all.
    DecodeImage.ScreenBoxUsesTheStrongestCodecReductionThatCoversIt
    DecodeImage.EmbeddedThumbnailAcceptedOrRefused
    DecodeImage.EmbeddedThumbnailIsTurnedByTheMainOrientation
    DecodeAnimation.HandOffByBoxAndFallbackToTheStillFirstFrame
    DecodeAnimation.DamagedFrameKeepsTheFramesBeforeIt
    # WIC gives a cut file no rows at all: the rows it holds are kept on Linux only; the PNGs cut
    # before their first row are of a kind the Windows fixture writer does not make.
    DecodeImage.FileCutInHalfKeepsTheRowsItHolds
    DecodeImage.FileCutBeforeItsFirstRowFails)
list(JOIN windows_excluded_cases ":" excluded)

function(tavrel_windows_tests kind)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${kind}/*_test.cpp)
  foreach(source ${tests})
    get_filename_component(name ${source} NAME_WE)
    if(name IN_LIST linux_only)
      continue()
    endif()
    set(target ${kind}_${name})
    add_executable(${target} ${source})
    target_compile_options(${target} PRIVATE ${TAVREL_WARNINGS}
                           -include ${CMAKE_SOURCE_DIR}/tests/support/windows/posix_env.h)
    # The colour test asks Windows for the display's profile through the real window backend.
    set(window_backend tavrel_headless)
    if(name STREQUAL "wic_colour_test")
      set(window_backend tavrel_win32)
    endif()
    target_link_libraries(${target} PRIVATE tavrel_test_support tavrel_app ${window_backend} gtest_main gmock)
    # The saved window rectangle lives in the one registry of the Wine prefix: the tests that
    # write it take turns.
    set(properties)
    if(name STREQUAL "shell_test" OR name STREQUAL "system_test" OR name STREQUAL "keys_test")
      set(properties PROPERTIES RESOURCE_LOCK windows_registry)
    endif()
    # The interface language comes from Windows: Wine takes the user's from the Unix locale
    # the program starts with (the host need not have that locale installed).
    if(name STREQUAL "failure_test")
      set(properties PROPERTIES ENVIRONMENT "LC_ALL=zh_CN.UTF-8")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "windows.${kind}." TEST_FILTER "-${excluded}" ${properties})
  endforeach()
endfunction()

tavrel_windows_tests(unit)
tavrel_windows_tests(app)
tavrel_windows_tests(windows)

# The installer run silently under Wine: what it installs and registers, the installed viewer
# opening a picture, and what the uninstaller takes away. It compares the settings key before and
# after, so it takes turns with the tests that write the saved rectangle. A dozen Wine programs in
# a row take minutes on a loaded machine.
add_test(NAME windows.install.installer
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/windows_installer_test.sh ${TAVREL_INSTALLER}
                 $<TARGET_FILE:tavrel> ${TAVREL_INSTALLER_EXTENSIONS} ${PROJECT_VERSION})
set_tests_properties(windows.install.installer PROPERTIES RESOURCE_LOCK windows_registry TIMEOUT 600)

# A Windows program the Wine end-to-end tests (tests/wine, run from the Linux build) use to read
# what Windows programs see: the viewer's window and the clipboard.
add_executable(desktop_probe tests/windows/desktop_probe.cpp)
target_compile_options(desktop_probe PRIVATE ${TAVREL_WARNINGS} -municode)
target_link_options(desktop_probe PRIVATE -municode)
target_link_libraries(desktop_probe PRIVATE user32 shell32)
