// Temporary: frames to look at.
#include "ModifierRig.h"

TEST(Look, Frames)
{
    {
        ModifierRig rig;
        ASSERT_TRUE(rig.device);
        // This only writes frame 30 from two cameras to files; nothing is compared.
        WritePng("/tmp/m22_plain.png", rig.Frame(30));
        ModifierRig shore(320, 240, "Shore");
        WritePng("/tmp/m22_shore.png", shore.Frame(30));
    }
}
