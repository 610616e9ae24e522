/*
 * Decides whether the recording settings are asked for, checks the settings dialog's values,
 * builds the compressor list from the writer's encoders for the file, and runs the settings dialog
 * and then the compressor choice to fill CVideoOutSettings.
 */
#include "app/VideoOutChoice.h"

#include "app/VideoWriter.h"
#include "core/Log.h"

bool AsksVideoOutSettings(const SCommandLine& commandLine, bool headless)
{
    return commandLine.videoOut && commandLine.videoFile.empty() && !headless;
}

std::string VideoOutDialogProblem(const Platform::SVideoOutDialogState& state)
{
    // A name made only of spaces and tabs counts as empty.
    if (state.fileName.find_first_not_of(" \t") == std::string::npos)
        return "FileName must name the video file.";
    CFrameRate rate{0, 1};
    // The negated range test also refuses a rate whose value is not a number.
    if (!ParseFrameRate(state.frameRate, &rate) || !(rate.Value() >= 1.0 && rate.Value() <= 1000.0))
        return "Frame Rate must be a number of frames per second from 1 to 1000.";
    return {};
}

std::vector<Platform::SCompressorChoice> CompressorChoices(const std::string& fileName)
{
    std::vector<Platform::SCompressorChoice> choices;
    for (const CVideoWriter::SEncoderInfo& encoder : CVideoWriter::ListEncodersForFile(fileName))
        choices.push_back({encoder.name, encoder.name + " - " + encoder.longName});
    return choices;
}

bool AskVideoOutSettings(CVideoOutSettings& settings, bool askCodec)
{
    Platform::SVideoOutDialogState state;
    if (!Platform::RunVideoOutDialog(state, VideoOutDialogProblem)) return false;
    settings.FileName = state.fileName;
    ParseFrameRate(state.frameRate, &settings.FramesPerSecond);
    if (!askCodec) return true;

    const std::vector<Platform::SCompressorChoice> choices = CompressorChoices(settings.FileName);
    const std::optional<size_t> chosen = Platform::RunCompressorDialog(choices, 0);
    // Raise is [[noreturn]] and only calls TextError, so TextError does not return either; the
    // index below is therefore always a chosen one.
    if (!chosen) TextError("VideoForWindows : Undefined error while saving options.");
    settings.Codec = choices[*chosen].name;
    return true;
}
