// The 2D graphics module's 104 registrations in their order: the mode, buffer,
// pixel, drawing, font and pointer commands (the first 62), then the movie,
// image and console commands.
#pragma once

#include <string>
#include <vector>

namespace graphics_test {

// Holds the commands as text in which each entry gives the return type, the name and the
// parameters. The mark before a name is the result (% integer, $ string, none for no result), and
// the mark before a parameter is its type, with # for a float and =value for a default. So
// "%CreateImage%width%height%frames=1" is called as int(int, int, int), and
// "RotateImage%image#angle" takes an integer and a float. Position matters as well as spelling:
// the count below cuts the list after HidePointer, at index 62, so a display command added before
// OpenMovie must raise that count too.
inline const std::vector<std::string> kGraphicsSignatures = {
    // drivers and display modes
    "%CountGfxDrivers", "$GfxDriverName%driver", "SetGfxDriver%driver", "%CountGfxModes",
    "%GfxModeExists%width%height%depth", "%GfxModeWidth%mode", "%GfxModeHeight%mode",
    "%GfxModeDepth%mode", "%AvailVidMem", "%TotalVidMem", "%GfxDriver3D%driver", "%CountGfxModes3D",
    "%GfxMode3DExists%width%height%depth", "%GfxMode3D%mode", "%Windowed3D",
    // display
    "Graphics%width%height%depth=0%mode=0", "Graphics3D%width%height%depth=0%mode=0", "EndGraphics",
    "%FrontBuffer", "%BackBuffer", "%ScanLine", "VWait%frames=1", "Flip%vwait=1", "%GraphicsWidth",
    "%GraphicsHeight", "%GraphicsDepth",
    // buffers
    "SetBuffer%buffer", "%GraphicsBuffer", "%LoadBuffer%buffer$bmpfile", "%SaveBuffer%buffer$bmpfile",
    "LockBuffer%buffer=0", "UnlockBuffer%buffer=0",
    // pixels
    "%ReadPixel%x%y%buffer=0", "WritePixel%x%y%argb%buffer=0", "%ReadPixelFast%x%y%buffer=0",
    "WritePixelFast%x%y%argb%buffer=0", "CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0",
    "CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0",
    // drawing state
    "Origin%x%y", "Viewport%x%y%width%height", "Color%red%green%blue", "GetColor%x%y", "%ColorRed",
    "%ColorGreen", "%ColorBlue", "ClsColor%red%green%blue", "SetFont%font",
    // drawing
    "Cls", "Plot%x%y", "Rect%x%y%width%height%solid=1", "Oval%x%y%width%height%solid=1",
    "Line%x1%y1%x2%y2", "Text%x%y$text%centre_x=0%centre_y=0",
    "CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0",
    // fonts and the pointer
    "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", "FreeFont%font", "%FontWidth",
    "%FontHeight", "%StringWidth$string", "%StringHeight$string", "ShowPointer", "HidePointer",
    // movies
    "%OpenMovie$file", "%DrawMovie%movie%x=0%y=0%w=-1%h=-1", "%MovieWidth%movie", "%MovieHeight%movie",
    "%MoviePlaying%movie", "CloseMovie%movie",
    // images
    "%LoadImage$bmpfile", "%CopyImage%image", "%CreateImage%width%height%frames=1",
    "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", "FreeImage%image",
    "%SaveImage%image$bmpfile%frame=0", "GrabImage%image%x%y%frame=0", "%ImageBuffer%image%frame=0",
    "DrawImage%image%x%y%frame=0", "DrawBlock%image%x%y%frame=0", "TileImage%image%x=0%y=0%frame=0",
    "TileBlock%image%x=0%y=0%frame=0",
    "DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0",
    "DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0",
    "MaskImage%image%red%green%blue", "HandleImage%image%x%y", "MidHandle%image", "AutoMidHandle%enable",
    "%ImageWidth%image", "%ImageHeight%image", "%ImageXHandle%image", "%ImageYHandle%image",
    "TFormImage%image#a#b#c#d", "ScaleImage%image#xscale#yscale", "ResizeImage%image#width#height",
    "RotateImage%image#angle", "TFormFilter%enable", "%ImagesOverlap%image1%x1%y1%image2%x2%y2",
    "%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2",
    "%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2",
    "%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height",
    "%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height",
    // the text console
    "Write$string", "Print$string=\"\"", "$Input$prompt=\"\"", "Locate%x%y"};

// How many of them are the mode, buffer, drawing, font and pointer commands.
inline constexpr size_t kDisplaySignatureCount = 62;

} // namespace graphics_test
