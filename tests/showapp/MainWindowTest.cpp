// The show's main window in a window under the virtual display: opened at the picture's size, centred on
// the work area, then grown by its margin where it stands.
#include "AuthorShow.h"
#include "render/RenderDevice.h"

#include <algorithm>

TEST(MainWindow, GrowsByItsMarginWhereItOpened)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", {"PART {", "\tTIME 100 {", "\t\tEND;", "\t};", "}"});
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, CAuthorShowFolder::Windowed(), 1, false);
        ASSERT_TRUE(show.Init());
        auto* window = static_cast<SDL_Window*>(show.GetMainWindow());
        ASSERT_NE(window, nullptr);
        int width = 0, height = 0;
        show.GetWindow()->GetClientSize(width, height);
        EXPECT_EQ(width, 320 + CShowApplication::WindowMargin);
        EXPECT_EQ(height, 240 + CShowApplication::WindowMargin);
        // The corner of a 320 x 240 window centred on the work area: the window grew without moving.
        SDL_Rect work{};
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
        int x = -1, y = -1;
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(x, std::max(work.x, work.x + work.w / 2 - 320 / 2));
        EXPECT_EQ(y, std::max(work.y, work.y + work.h / 2 - 240 / 2));
        // The picture keeps the mode's size.
        EXPECT_EQ(show.GetDevice()->GetSelectedVideoMode()->width, 320);
        EXPECT_EQ(show.GetDevice()->GetSelectedVideoMode()->height, 240);
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
}
