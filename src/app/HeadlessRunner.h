#pragma once
// Runs a show without a window: the script "Script.txt" of a folder is loaded and started on the headless
// OpenGL device with the fixed-step clock, and frames k = 0, 1, ... (part time k / fps) are rendered and
// handed to the caller as RGB pictures. Used by tests and tools that need the show's real frames.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CRenderDevice;

// The headless OpenGL device, open at that size; CTextException "No headless OpenGL device" when the
// machine has none.
std::unique_ptr<CRenderDevice> OpenOffscreenDevice(int width, int height, int bits);

// One rendered frame: rows top first, 3 bytes (red, green, blue) per pixel.
struct HeadlessFrame
{
    int index = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const
    {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    }
};

struct HeadlessOptions
{
    int width = 320;
    int height = 240;
    int bits = 32;
    // Plays the music and samples into an offline mix (nothing is heard); off: the show runs silent.
    bool sound = false;
    // Script file name inside the folder.
    std::string script = "Script.txt";
};

// Called after each frame is drawn; returning false stops the run.
using HeadlessFrameCallback = std::function<bool(const HeadlessFrame& frame)>;

// Adds the folder to the file search, loads and starts the show and renders up to `frames` frames at
// `fps`. Returns the number of frames rendered; fewer than asked when the show ended or the callback
// stopped it. Script, file and device errors are fatal errors (CUserException); a machine without a
// headless GL driver raises CTextException "No headless OpenGL device".
int RunShowHeadless(const std::string& folder, int frames, float fps, const HeadlessFrameCallback& callback,
                    const HeadlessOptions& options = {});

// The current back buffer of a device as RGB (32- and 16-bit 5-6-5 modes).
HeadlessFrame ReadFrame(CRenderDevice& device, int width, int height);
