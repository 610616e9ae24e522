// Frames of a whole show played headless, for the tests that check a script's frames.
#pragma once

#include "app/HeadlessRunner.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Plays the show in `folder` at `fps` up to the last wanted frame and keeps the frames with the wanted
// numbers, by number.
inline std::map<int, HeadlessFrame> KeepShowFrames(const std::string& folder, float fps,
                                                   const std::vector<int>& wanted, int width, int height)
{
    std::map<int, HeadlessFrame> frames;
    if (wanted.empty()) return frames;
    const int last = *std::max_element(wanted.begin(), wanted.end());
    HeadlessOptions options;
    options.width = width;
    options.height = height;
    RunShowHeadless(
        folder, last + 1, fps,
        [&](const HeadlessFrame& f)
        {
            if (std::find(wanted.begin(), wanted.end(), f.index) != wanted.end()) frames[f.index] = f;
            return true;
        },
        options);
    return frames;
}
