// The video tests' FFmpeg read-back helper, compiled into this test program too.
#include "video/VideoProbe.cpp"
