// quillview's layout mode end to end: replayed input, the events it prints, the shot, and
// the one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

Result Quillview(const std::string& args, const TempDir& dir) {
  // SDL gets the offscreen video driver for this one command, so the program needs no display.
  return RunProgram("SDL_VIDEODRIVER=offscreen " + std::string(QUILLVIEW_PROGRAM) + " " + args, dir);
}

void Solid(const std::string& file, uint32_t color) {
  TGBitmap b;
  b.SetSize(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) b.SetPixel(x, y, color);
  b.SaveToFile(file);
}

// A resource folder with a dialog that fades in: a button whose states have colours of their
// own and a focusable field.
class LayoutView : public ::testing::Test {
 protected:
  // Each test gets a fresh TempDir holding root/gfx with one solid image per button state and
  // root/win/dialogs/ask.win. The dialog's Alpha goes from 0 to 1 over its first 150 ms, Ok spans
  // x 100–200 and y 100–140, and Field spans x 300–400 at the same height.
  LayoutView() {
    ForceFolders(dir / "root/gfx");
    ForceFolders(dir / "root/win/dialogs");
    Solid(dir / "root/gfx/up.png", 0xFF0000FF);
    Solid(dir / "root/gfx/over.png", 0xFF00FF00);
    Solid(dir / "root/gfx/down.png", 0xFFFF0000);
    SaveStringToFile(
        dir / "root/win/dialogs/ask.win",
        R"(<Widget ClassName="TGWindow" Name="Ask" Left="0" Top="0" Width="800" Height="600">
  <ShowEffect><Animation OriginX="0" OriginY="0" Width="800" Height="600">
    <Channel ClassId="LiveWidget" Visible="True">
      <Alpha><Term T="0" Value="0"/><Term T="150" Value="1"/></Alpha>
    </Channel>
  </Animation></ShowEffect>
  <Widget ClassName="TGButton" Name="Ok" Left="100" Top="100" Width="100" Height="40"
          UpGfxURL="up.png" OverGfxURL="over.png" DownGfxURL="down.png"/>
  <Widget ClassName="TGWidget" Name="Field" Left="300" Top="100" Width="100" Height="40"
          AllowFocus="1" AllowMouse="1"/>
</Widget>)");
  }
  TempDir dir;
};

}  // namespace

TEST_F(LayoutView, ReplaysInputPrintsEventsAndShoots) {
  Result r =
      Quillview("--root " + dir / "root" + " dialogs/ask.win --click 150,120 --click 350,120 " +
                    "--type hi --key Escape --at 200 --shot " + dir / "shot.png",
                dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // 104 and 105 are the ASCII codes of 'h' and 'i', and 27 is Escape. Typed letters print only
  // KeyPress, while Escape prints KeyDown, KeyPress and KeyUp.
  EXPECT_EQ(r.out,
            "Activate Ask\nMouseEnter Ok\nMouseDown Ok 0\nClick Ok\nMouseUp Ok 0\nMouseLeave Ok\n"
            "MouseEnter Field\nMouseDown Field 0\nClick Field\nMouseUp Field 0\n"
            "KeyPress Field 104\nKeyPress Field 105\nKeyDown Field 27\nKeyPress Field 27\n"
            "KeyUp Field 27\n");
  TGBitmap shot;
  shot.LoadFromFile(dir / "shot.png");
  EXPECT_EQ(shot.GetPixel(150, 120), 0xFF0000FFu);  // up again: the mouse left it
  // Field has no image, so its pixel must read the value of the empty frame.
  EXPECT_EQ(shot.GetPixel(350, 120), 0xFF000000u);

  // Still under the mouse after the click (a layout given as a file inside the root's "win"
  // folder): over.
  r = Quillview(dir / "root/win/dialogs/ask.win --click 150,120 --shot " + dir / "held.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  shot.LoadFromFile(dir / "held.png");
  EXPECT_EQ(shot.GetPixel(150, 120), 0xFF00FF00u);
}

TEST_F(LayoutView, BadInputIsOneLineAndStatusOne) {
  // TGFancy sits inside Panel, so the error names it by the path "Panel\X".
  SaveStringToFile(dir / "root/win/bad.win",
                   R"(<Widget ClassName="TGWindow" Name="B" Left="0" Top="0" Width="8" Height="6">
  <Widget ClassName="TGWidget" Name="Panel" Left="0" Top="0" Width="8" Height="6">
    <Widget ClassName="TGFancy" Name="X"/></Widget></Widget>)");
  // loose.win lies directly in the temp folder, not in any "win" folder.
  SaveStringToFile(dir / "loose.win", "<Widget/>");
  struct Case {
    std::string args, err;
  } cases[] = {
      {"--root " + dir / "root" + " bad.win --shot x.png",
       "quillview: bad.win: Unknown widget class: TGFancy (widget \"Panel\\X\")\n"},
      {"--root " + dir / "root" + " gone.win --shot x.png",
       "quillview: gone.win: Resource \"gone.win\" not found\n"},
      {dir / "loose.win", "quillview: " + dir / "loose.win" +
                              " lies in no resource folder's \"win\" folder; give --root\n"},
      {"--root " + dir / "root" + " ask.win --click 1:2",
       "quillview: --click takes a point as X,Y in pixels of the 800 x 600 frame, not \"1:2\"\n"},
      {"--root " + dir / "root" + " ask.win --at soon",
       "quillview: --at takes milliseconds (0 or more), not \"soon\"\n"},
  };
  for (const Case& c : cases) {
    Result r = Quillview(c.args, dir);
    // Every case must end with status 1 and exactly one stderr line; --at is rejected with status
    // 1 here, with its own wording.
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}
