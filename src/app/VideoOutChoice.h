#pragma once
// Asking for the recording's settings: the video-out session settings dialog and the compressor
// choice, shown with the VideoOut switch when there is a display and no --video.
#include "app/CommandLine.h"
#include "app/VideoOutput.h"
#include "platform/VideoOutDialog.h"

#include <string>
#include <vector>

// Whether the dialogs ask: VideoOut with a display and without a file named by --video.
bool AsksVideoOutSettings(const SCommandLine& commandLine, bool headless);

// Why the dialog's values cannot be used ("" when they can): an empty file name, or a frame rate that
// does not read as a number ("%f") of frames per second from 1 to 1000.
std::string VideoOutDialogProblem(const Platform::SVideoOutDialogState& state);

// The compressor choice's list for the file: the container's default first, then every other encoder
// it can carry; "name - description" each.
std::vector<Platform::SCompressorChoice> CompressorChoices(const std::string& fileName);

// Runs the settings dialog, then (when `askCodec`) the compressor choice, and fills the settings.
// False when the settings dialog was closed without OK. Cancelling the compressor choice is the bare-text
// error "VideoForWindows : Undefined error while saving options.".
bool AskVideoOutSettings(CVideoOutSettings& settings, bool askCodec);
