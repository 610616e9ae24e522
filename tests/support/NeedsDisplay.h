#pragma once
// The one guard of every test that needs a display or a graphics device. Without one the test is
// skipped with the reason; where ZEPHO_REQUIRE_DISPLAY is set (the test command scripts/test sets it
// and provides a virtual display) a missing display or device is a failure instead.
#include <gtest/gtest.h>

#include <cstdlib>

#define ZEPHO_NEEDS(available, what)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(available))                                                                                    \
        {                                                                                                    \
            if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) FAIL() << (what) << " (ZEPHO_REQUIRE_DISPLAY is set)"; \
            GTEST_SKIP() << (what) << ": run the tests through scripts/test, which provides one";            \
        }                                                                                                    \
    } while (false)
