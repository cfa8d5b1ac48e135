/* Opens a 3D mode, builds a camera, a light and a red cube in front of it,
 * renders one frame and logs two pixels of the back buffer and the triangle
 * count; then asks about the cube after freeing it. */
#include "program.h"

/* 3D commands, by their linker keys. */
void _fgraphics3d(int width, int height, int depth, int mode);
int _fcreatecamera(int parent);
void _fcameraclscolor(int camera, float red, float green, float blue);
int _fcreatelight(int type, int parent);
int _fcreatecube(int parent);
void _fpositionentity(int entity, float x, float y, float z, int global);
void _fturnentity(int entity, float pitch, float yaw, float roll, int global);
void _fentitycolor(int entity, float red, float green, float blue);
void _frenderworld(float tween);
int _ftrisrendered(void);
void _ffreeentity(int entity);
int _fcountsurfaces(int mesh);

static void logInt(int n) { _fdebuglog(__tvStrFromInt(n)); }

void __MAIN(void) {
  int camera, light, cube;
  _fgraphics3d(64, 48, 0, 2);
  camera = _fcreatecamera(0);
  _fcameraclscolor(camera, 0, 0, 255);
  light = _fcreatelight(1, 0);
  _fturnentity(light, 0, 0, 0, 0);
  cube = _fcreatecube(0);
  _fpositionentity(cube, 0, 0, 5, 0);
  _fentitycolor(cube, 255, 0, 0);
  _frenderworld(1);
  logInt(_freadpixel(32, 24, _fbackbuffer()));
  logInt(_freadpixel(1, 1, _fbackbuffer()));
  logInt(_ftrisrendered());
  _ffreeentity(cube);
  logInt(_fcountsurfaces(cube));
}
