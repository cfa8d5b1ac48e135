// Patch tessellation by repeated halving of quadratic segments.
#include "content3d/bsp/bsp_patch.h"

// Turns a grid of quadratic curve control points into a denser grid of points on the curves.
// tessellatePatch spreads the controls over the output grid, and subdivideCurve fills the gaps in
// place with averageVertices, along rows and then columns.
BSPFileVertex averageVertices(const BSPFileVertex& a, const BSPFileVertex& b) {
  BSPFileVertex m;
  for (int k = 0; k < 3; ++k) {
    m.position[k] = (a.position[k] + b.position[k]) * 0.5f;
    m.normal[k] = (a.normal[k] + b.normal[k]) * 0.5f; // not renormalised
  }
  for (int k = 0; k < 2; ++k) {
    m.texCoord[k] = (a.texCoord[k] + b.texCoord[k]) * 0.5f;
    m.lightmapCoord[k] = (a.lightmapCoord[k] + b.lightmapCoord[k]) * 0.5f;
  }
  for (int k = 0; k < 4; ++k) m.color[k] = uint8_t((a.color[k] + b.color[k] + 1) / 2);
  return m;
}

// Recurses into the left half and loops on the right. The stride halves each round, so it must be
// divisible by 2^n: from stride 2 with n = 1, the final step works on neighbouring points.
void subdivideCurve(std::vector<BSPFileVertex>& v, int n, int a, int b) {
  for (; n > 0; --n) {
    // The control points of the two halves and the curve's midpoint.
    const int h = b / 2;
    v[size_t(a + h)] = averageVertices(v[size_t(a)], v[size_t(a + b)]);
    v[size_t(a + b + h)] = averageVertices(v[size_t(a + b)], v[size_t(a + 2 * b)]);
    v[size_t(a + b)] = averageVertices(v[size_t(a + h)], v[size_t(a + b + h)]);
    subdivideCurve(v, n - 1, a, h);
    a += b;
    b = h;
  }
  // The middle point moved onto the curve.
  v[size_t(a + b)] = averageVertices(averageVertices(v[size_t(a)], v[size_t(a + b)]),
                                     averageVertices(v[size_t(a + b)], v[size_t(a + 2 * b)]));
}

std::vector<BSPFileVertex> tessellatePatch(const BSPFileVertex* controls, int width, int height, int level,
                                           int& gw, int& gh) {
  const int s = 1 << level;
  gw = s * (width - 1) + 1;
  gh = s * (height - 1) + 1;
  std::vector<BSPFileVertex> grid(size_t(gw) * size_t(gh));
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) grid[size_t(s * j) * size_t(gw) + size_t(s * i)] = controls[j * width + i];
  // Only every s-th row holds controls at this point. Filling those rows first gives each column
  // its own control points, which the column pass below needs.
  for (int row = 0; row < gh; row += s)
    for (int start = 0; start < gw - 1; start += 2 * s) subdivideCurve(grid, level, row * gw + start, s);
  for (int column = 0; column < gw; ++column)
    for (int start = 0; start < gh - 1; start += 2 * s) subdivideCurve(grid, level, start * gw + column, s * gw);
  return grid;
}
