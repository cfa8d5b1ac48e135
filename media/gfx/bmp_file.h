// 24-bit BMP files of whole canvases, as SaveBuffer and SaveImage write them.
#pragma once

#include <string>

class Canvas;

// Writes every pixel of the canvas (origin and viewport play no part), rows
// bottom-up, to the file named as a program names it; false when the file cannot
// be written.
bool saveCanvasBMP(Canvas& canvas, const std::string& fileName);
