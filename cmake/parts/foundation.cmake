# Runs the window tests once more under their own virtual X server, so they are exercised (and a
# missing display fails them instead of skipping) even when ctest itself runs without a display.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND ZEPHO_BUILD_TESTS)
  add_test(NAME platform_window_under_xvfb
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_platform> --gtest_filter=Window.*)
  set_tests_properties(platform_window_under_xvfb PROPERTIES ENVIRONMENT "ZEPHO_REQUIRE_DISPLAY=1" TIMEOUT 300)
endif()
