// ImGui's triangles drawn on the processor (the log window's renderer), without a display.
#include "platform/ImGuiSoftware.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <vector>

namespace
{
class ImGuiSoftware : public testing::Test
{
protected:
    void SetUp() override
    {
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(64, 32);
        io.DeltaTime = 1.0f / 60;
        unsigned char* alpha = nullptr;
        // The atlas is fetched as 8-bit alpha, which is the form SAlphaTexture holds. m_atlas
        // points into memory owned by the context, so it is valid only until TearDown destroys
        // that context.
        io.Fonts->GetTexDataAsAlpha8(&alpha, &m_atlas.width, &m_atlas.height);
        m_atlas.alpha = alpha;
        // The atlas gets a texture id before NewFrame. The software renderer is handed the atlas
        // itself through m_atlas, so the tests do not depend on this id.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        ImGui::NewFrame();
    }
    void TearDown() override { ImGui::DestroyContext(m_context); }

    std::vector<uint32_t> Render(uint32_t background)
    {
        ImGui::Render();
        // The buffer starts filled with the background colour, so pixels that no command covers
        // keep it. Its size of 64 by 32 matches DisplaySize.
        std::vector<uint32_t> pixels(64 * 32, background);
        Platform::RenderDrawDataSoftware(*ImGui::GetDrawData(), m_atlas, pixels, 64, 32);
        return pixels;
    }

    ImGuiContext* m_context = nullptr;
    Platform::SAlphaTexture m_atlas;
};

TEST_F(ImGuiSoftware, FillsRectanglesAndTrianglesWithTheirColoursInsideTheClip)
{
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(4, 4), ImVec2(20, 12), IM_COL32(255, 0, 0, 255));
    // This half-transparent blue covers the red rectangle's right half. Alpha 128 over red gives
    // about 127 red and 128 blue at (15, 8), so the checks allow 3 either way for rounding.
    list->AddRectFilled(ImVec2(10, 4), ImVec2(20, 12), IM_COL32(0, 0, 255, 128));
    list->AddTriangleFilled(ImVec2(30, 2), ImVec2(60, 2), ImVec2(30, 30), IM_COL32(0, 255, 0, 255));
    // Only the region x 40..50 and y 20..30 receives the full-screen white fill pushed inside this
    // clip.
    list->PushClipRect(ImVec2(40, 20), ImVec2(50, 30));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(64, 32), IM_COL32(255, 255, 255, 255));
    list->PopClipRect();
    const std::vector<uint32_t> pixels = Render(0x101010);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(6, 6), 0xFF0000u);
    EXPECT_EQ(at(3, 6), 0x101010u);
    EXPECT_EQ(at(20, 6), 0x101010u); // right edge is exclusive
    const uint32_t blended = at(15, 8);
    EXPECT_NEAR(static_cast<int>(blended >> 16), 127, 3);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 128, 3);
    EXPECT_EQ(at(33, 5), 0x00FF00u);
    EXPECT_EQ(at(58, 28), 0x101010u); // outside the triangle
    EXPECT_EQ(at(45, 25), 0xFFFFFFu); // inside the clip
    EXPECT_EQ(at(55, 25), 0x101010u); // the white rectangle is clipped away
    EXPECT_EQ(at(35, 15), 0x00FF00u); // the triangle's inside takes the atlas's white texel exactly
}

TEST_F(ImGuiSoftware, TextLeavesGlyphPixels)
{
    ImGui::GetForegroundDrawList()->AddText(ImVec2(2, 2), IM_COL32(255, 255, 255, 255), "Log");
    const std::vector<uint32_t> pixels = Render(0);
    int lit = 0;
    for (uint32_t p : pixels)
        lit += p != 0;
    // These bounds show glyphs were drawn without filling much of the 2048-pixel frame.
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, 400);
}

TEST_F(ImGuiSoftware, NothingIsDrawnIntoTooSmallABuffer)
{
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(64, 32), IM_COL32(255, 255, 255, 255));
    ImGui::Render();
    std::vector<uint32_t> small(10, 0);
    // The buffer claims to be 64x32 but holds only 10 entries, and it must come back untouched.
    Platform::RenderDrawDataSoftware(*ImGui::GetDrawData(), m_atlas, small, 64, 32);
    for (uint32_t p : small)
        EXPECT_EQ(p, 0u);
}
} // namespace
