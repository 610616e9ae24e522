#include <gtest/gtest.h>

#ifdef ZEPHO_KEEP_LOADED
#include <dlfcn.h>
#endif

int main(int argc, char** argv)
{
#ifdef ZEPHO_KEEP_LOADED
    // A library that must outlive every unload (see tests/CMakeLists.txt); missing, it changes nothing.
    dlopen(ZEPHO_KEEP_LOADED, RTLD_NOW | RTLD_NODELETE);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
