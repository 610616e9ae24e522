// The recording's dialogs without a display: when they ask, which values OK accepts, and the
// compressor list offered for a file.
#include "app/VideoOutChoice.h"
#include "app/VideoWriter.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// The second argument true suppresses the question even when video out is on, and naming a file
// suppresses it as well.
TEST(VideoOutChoice, AsksOnlyForVideoOutWithADisplayAndNoFileNamed)
{
    SCommandLine plain;
    EXPECT_FALSE(AsksVideoOutSettings(plain, false));
    SCommandLine videoOut;
    videoOut.videoOut = true;
    EXPECT_TRUE(AsksVideoOutSettings(videoOut, false));
    EXPECT_FALSE(AsksVideoOutSettings(videoOut, true));
    videoOut.videoFile = "named.avi";
    EXPECT_FALSE(AsksVideoOutSettings(videoOut, false));
}

TEST(VideoOutChoice, DialogValues)
{
    // A name of only blanks is refused, while a rate with a leading blank (" 1") is accepted.
    // Among these cases rates 1 through 1000 pass, and 0.5, negatives, 1e9 and nan fail.
    struct
    {
        const char* fileName;
        const char* frameRate;
        bool accepted;
    } cases[] = {
        {"Video.avi", "25.0", true}, {"clip.mkv", "29.97", true}, {"a.avi", " 1", true},
        {"a.avi", "1000", true},     {"", "25.0", false},         {"   ", "25", false},
        {"a.avi", "", false},        {"a.avi", "abc", false},     {"a.avi", "0.5", false},
        {"a.avi", "-25", false},     {"a.avi", "1e9", false},     {"a.avi", "nan", false},
    };
    for (const auto& c : cases)
    {
        // An empty problem string means OK accepts; on a mismatch the problem text is printed.
        const std::string problem = VideoOutDialogProblem({c.fileName, c.frameRate});
        EXPECT_EQ(problem.empty(), c.accepted)
            << "\"" << c.fileName << "\" \"" << c.frameRate << "\": " << problem;
    }
    // The problem text names the field that failed.
    EXPECT_NE(VideoOutDialogProblem({"", "25"}).find("FileName"), std::string::npos);
    EXPECT_NE(VideoOutDialogProblem({"a.avi", "x"}).find("Frame Rate"), std::string::npos);
}

TEST(VideoOutChoice, CompressorListStartsWithTheContainersDefault)
{
    const std::vector<Platform::SCompressorChoice> avi = CompressorChoices("Video.avi");
    ASSERT_FALSE(avi.empty());
    EXPECT_EQ(avi[0].name, "mjpeg");
    // rfind with position 0 tests only for a prefix.
    EXPECT_EQ(avi[0].description.rfind("mjpeg - ", 0), 0u) << avi[0].description;
    std::set<std::string> names;
    for (const Platform::SCompressorChoice& choice : avi)
    {
        // insert reports false for a name already seen, which catches duplicates.
        EXPECT_TRUE(names.insert(choice.name).second) << choice.name << " twice";
        EXPECT_EQ(choice.name.find("vaapi"), std::string::npos);
    }
    EXPECT_TRUE(names.count("rawvideo")) << "AVI carries raw video";
    // A name without a known extension records AVI, as the writer does.
    EXPECT_EQ(CompressorChoices("Video")[0].name, "mjpeg");
    // A container that holds no video offers nothing.
    EXPECT_TRUE(CompressorChoices("sound.wav").empty());
}

TEST(VideoOutChoice, EveryOfferedCompressorIsKnownToTheWriter)
{
    // Every compressor offered for an mkv file must be one the writer can list.
    const std::vector<std::string> all = CVideoWriter::ListVideoEncoders();
    const std::set<std::string> known(all.begin(), all.end());
    for (const Platform::SCompressorChoice& choice : CompressorChoices("clip.mkv"))
        EXPECT_TRUE(known.count(choice.name)) << choice.name;
}
} // namespace
