// The modifiers' demo show played by the scene player: the modifiers come from nested CREATE blocks and
// run in the player's order. One golden frame per effect, at the times the show gives each.
#include "ModifierRig.h"
#include "app/HeadlessRunner.h"

#include <cstdlib>
#include <map>

TEST(DemoShow, EachModifierAtItsTime)
{
    // The drops of the water fall at random places: a fixed seed for the shared generator, which the
    // runner's clock start then leaves alone.
    FrameClock::Init();
    CFileSystem::Reset(); // the show's own files only, not the rig's

    std::srand(7);
    const std::map<int, std::string> wanted = {
        {50, "fog"},        {95, "camerafade"},     {135, "mercure"},       {165, "lensdeform"},
        {195, "sceneblur"}, {245, "objectfog_far"}, {260, "objectfog_near"}};
    std::map<int, RgbImage> frames;
    RunShowHeadless(std::string(ZEPHO_TEST_SOURCE_DIR) + "/shows/modifiers", 261, 10.0f,
                    [&](const HeadlessFrame& frame)
                    {
                        if (wanted.count(frame.index))
                            frames[frame.index] = RgbImage{frame.width, frame.height, frame.rgb};
                        return true;
                    });
    FrameClock::SetFixedStep(false, 30.0f);
    ASSERT_EQ(frames.size(), wanted.size());
    for (const auto& [index, name] : wanted)
        EXPECT_EQ(CompareWithGolden(frames[index], "modifiers_show_" + name, 4), "") << index;
}
