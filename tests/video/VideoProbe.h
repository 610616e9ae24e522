#pragma once
// Reads a recorded file back through FFmpeg for the tests: stream facts, every decoded video frame's
// colour at one point, and the decoded sound's length and peak.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct VideoProbe
{
    bool opened = false;
    std::string container;
    std::string videoCodec;
    int width = 0;
    int height = 0;
    int rateNum = 0; // stream frame rate as num / den
    int rateDen = 1;
    int frames = 0;
    double firstFrameTime = -1;             // seconds
    std::vector<std::array<int, 3>> pixels; // red, green, blue at the probe point, per frame

    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    int64_t audioSamples = 0; // decoded sample frames
    double audioPeak = 0;     // 0..1
};

// `x`, `y`: probe point, top row 0.
VideoProbe ProbeVideo(const std::string& path, int x, int y);
