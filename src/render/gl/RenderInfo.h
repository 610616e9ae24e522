#pragma once
// `zepho --info`: what the render side of this machine offers.

// Prints the render modules, each driver with its device types and video modes (WIDTHxHEIGHTxBITS)
// and the GL vendor, renderer and version to standard output. headless: the offscreen driver only, no
// display asked for. Returns the exit status (0, or 1 when no render device could be made).
int PrintRenderInfo(bool headless);
