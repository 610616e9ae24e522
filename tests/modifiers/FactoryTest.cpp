// The modifier factory builds the rays, glow, flip-book, wave and 3D sound classes under their names.
#include "modifiers/ModifierFactory.h"

#include <gtest/gtest.h>

TEST(ModifierFactoryGlowRays, CreatesEachClassUnderItsName)
{
    for (const char* name : {"Rays", "Volumetric", "Glow2", "GlowEffect", "AnimGfx", "OndesRadio", "3DSound"})
    {
        // A fresh factory for each name, so its use count must be exactly 1 after one creation.
        CModifierFactory factory;
        // There is no device, no scene and no parameters: creation has to work with none of them.
        auto modifier = factory.CreateModifier(nullptr, nullptr, {}, name);
        ASSERT_TRUE(modifier) << name;
        EXPECT_EQ(modifier->GetTypeName(), name);
        EXPECT_EQ(factory.GetUseCount(name), 1);
    }
}

TEST(ModifierFactoryGlowRays, TargetParametersKeepTheirSpelling)
{
    // Each class spells its target parameter its own way ("Object", "ObjectName", "ObjetName"),
    // and SetParameter returning true shows that exact spelling is accepted.
    const struct
    {
        const char* modifier;
        const char* target;
    } cases[] = {{"Rays", "Object"},         {"Volumetric", "Object"},    {"3DSound", "Object"},
                 {"Glow2", "ObjectName"},    {"GlowEffect", "ObjetName"}, {"AnimGfx", "ObjetName"},
                 {"OndesRadio", "ObjetName"}};
    // One factory is shared across every case here, unlike in the test above.
    CModifierFactory factory;
    for (const auto& c : cases)
    {
        auto modifier = factory.CreateModifier(nullptr, nullptr, {}, c.modifier);
        EXPECT_TRUE(modifier->SetParameter(c.target, "Mesh01")) << c.modifier;
    }
}
