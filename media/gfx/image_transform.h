// The affine transform of a canvas into a new one, sampling the nearest pixel or
// bilinearly; used by the image transforms and by LoadBuffer's scaling.
#pragma once

class Canvas;
class GraphicsDevice;

// Maps source offsets (x, y) from the handle (hx, hy) to (a x + c y, b x + d y)
// into a new canvas just large enough, whose handle lies under the source's
// handle point and whose mask colour is the source's. Null when the matrix has
// no inverse or the new canvas cannot be made.
Canvas* transformCanvas(GraphicsDevice& device, Canvas& source, float a, float b, float c, float d,
                        int hx, int hy, bool filter);
