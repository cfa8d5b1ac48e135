/* Quenfel: a small 2D spring-and-cloth editor and simulation.
 *
 * The user places points and springs with the mouse, anchors points, and
 * watches the cloth fall under adjustable gravity, spring stiffness and
 * damping. Points move by Verlet integration with a fixed time step; springs
 * are distance constraints relaxed a few times a step. Everything is drawn
 * with lines, rectangles and text on the back buffer of an 800 x 600 window. */
#include "program.h"

#define WIDTH 800
#define HEIGHT 600
#define MAX_POINTS 640
#define MAX_SPRINGS 2048
#define PICK_RADIUS 8.0f
#define STEP_MS 8 /* fixed time step: 125 steps a second */
#define STEP_SECONDS 0.008f
#define MAX_STEPS_PER_FRAME 12
#define RELAX_PASSES 8

/* Key codes as the keyboard commands number them. */
#define KEY_ESCAPE 1
#define KEY_Q 16
#define KEY_W 17
#define KEY_E 18
#define KEY_R 19
#define KEY_A 30
#define KEY_S 31
#define KEY_D 32
#define KEY_LSHIFT 42
#define KEY_C 46
#define KEY_N 49
#define KEY_RSHIFT 54
#define KEY_SPACE 57

#define MOUSE_LEFT 1
#define MOUSE_RIGHT 2

typedef struct {
  float x, y;   /* position */
  float ox, oy; /* position one step ago */
  float hx, hy; /* where the editor put it: R returns here */
  int anchored;
} Point;

typedef struct {
  int a, b;
  float rest;
} Spring;

static Point points[MAX_POINTS];
static Spring springs[MAX_SPRINGS];
static int pointCount, springCount;
static int selected = -1;
static int running;

/* Settings, kept as integers so that they step and show exactly. */
static int gravity = 600;  /* pixels per second squared, 0..3000 in steps of 100 */
static int stiffness = 50; /* share of a spring's error corrected per pass, 5..100 % */
static int damping = 10;   /* velocity lost per step, 0..100 tenths of a per cent */

/* ---- Helpers ---------------------------------------------------------------- */

static float squareRoot(float x) {
  float r;
  __asm__("fsqrt" : "=t"(r) : "0"(x));
  return r;
}

static int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static float clampFloat(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

static int roundToInt(float v) { return (int)(v < 0 ? v - 0.5f : v + 0.5f); }

static int shiftDown(void) { return _fkeydown(KEY_LSHIFT) || _fkeydown(KEY_RSHIFT); }

/* The text of value / 10^decimals with exactly that many decimals (value >= 0). */
static RuntimeString* fixedText(int value, int decimals) {
  int scale = 1, i;
  RuntimeString* s;
  for (i = 0; i < decimals; ++i) scale *= 10;
  s = __tvStrConcat(__tvStrFromInt(value / scale), __tvStrConst("."));
  for (i = decimals - 1; i >= 0; --i) {
    int digit = value, j;
    for (j = 0; j < i; ++j) digit /= 10;
    s = __tvStrConcat(s, __tvStrFromInt(digit % 10));
  }
  return s;
}

/* ---- Editing ------------------------------------------------------------------- */

/* The point under (x, y), or -1. */
static int pointAt(float x, float y) {
  int i, best = -1;
  float bestDistance = PICK_RADIUS * PICK_RADIUS;
  for (i = 0; i < pointCount; ++i) {
    float dx = points[i].x - x, dy = points[i].y - y, d = dx * dx + dy * dy;
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

static int addPoint(float x, float y, int anchored) {
  Point* p;
  if (pointCount == MAX_POINTS) return -1;
  p = &points[pointCount];
  p->x = p->ox = p->hx = x;
  p->y = p->oy = p->hy = y;
  p->anchored = anchored;
  return pointCount++;
}

static int springExists(int a, int b) {
  int i;
  for (i = 0; i < springCount; ++i)
    if ((springs[i].a == a && springs[i].b == b) || (springs[i].a == b && springs[i].b == a))
      return 1;
  return 0;
}

/* Joins two points with a spring whose rest length is their present distance. */
static void addSpring(int a, int b) {
  float dx, dy;
  if (a == b || springCount == MAX_SPRINGS || springExists(a, b)) return;
  dx = points[b].x - points[a].x;
  dy = points[b].y - points[a].y;
  springs[springCount].a = a;
  springs[springCount].b = b;
  springs[springCount].rest = squareRoot(dx * dx + dy * dy);
  ++springCount;
}

static void clearAll(void) {
  pointCount = springCount = 0;
  selected = -1;
  running = 0;
}

/* A ready-made cloth: a grid of points whose top row hangs from every other point. */
static void buildCloth(void) {
  enum { COLUMNS = 21, ROWS = 13, SPACING = 22 };
  int row, column, left = (WIDTH - (COLUMNS - 1) * SPACING) / 2, top = 170;
  clearAll();
  for (row = 0; row < ROWS; ++row)
    for (column = 0; column < COLUMNS; ++column) {
      int i = addPoint((float)(left + column * SPACING), (float)(top + row * SPACING),
                       row == 0 && column % 4 == 0);
      if (column > 0) addSpring(i - 1, i);
      if (row > 0) addSpring(i - COLUMNS, i);
    }
}

/* Left click: on a point, select it or join it to the selection; on empty space,
 * a new point (anchored with Shift), joined to the selection when there is one. */
static void leftClick(float x, float y) {
  int hit = pointAt(x, y);
  if (hit >= 0) {
    if (selected < 0)
      selected = hit;
    else if (hit == selected)
      selected = -1;
    else {
      addSpring(selected, hit);
      selected = hit;
    }
    return;
  }
  hit = addPoint(x, y, shiftDown());
  if (hit < 0) return;
  if (selected >= 0) addSpring(selected, hit);
  selected = hit;
}

/* Right click: anchor or free the point, or drop the selection on empty space. */
static void rightClick(float x, float y) {
  int hit = pointAt(x, y);
  if (hit < 0) {
    selected = -1;
    return;
  }
  points[hit].anchored = !points[hit].anchored;
  points[hit].ox = points[hit].x;
  points[hit].oy = points[hit].y;
}

/* Every point back where the editor put it, at rest. */
static void resetShape(void) {
  int i;
  for (i = 0; i < pointCount; ++i) {
    Point* p = &points[i];
    p->x = p->ox = p->hx;
    p->y = p->oy = p->hy;
  }
  running = 0;
}

/* ---- Simulation ------------------------------------------------------------------- */

static void integrate(void) {
  float keep = 1.0f - (float)damping / 1000.0f;
  float fall = (float)gravity * STEP_SECONDS * STEP_SECONDS;
  int i;
  for (i = 0; i < pointCount; ++i) {
    Point* p = &points[i];
    float vx, vy;
    if (p->anchored) continue;
    vx = (p->x - p->ox) * keep;
    vy = (p->y - p->oy) * keep;
    p->ox = p->x;
    p->oy = p->y;
    p->x += vx;
    p->y += vy + fall;
  }
}

/* Moves both ends of every spring toward its rest length; anchors do not move. */
static void relaxSprings(void) {
  float share = (float)stiffness / 100.0f;
  int i;
  for (i = 0; i < springCount; ++i) {
    Point* a = &points[springs[i].a];
    Point* b = &points[springs[i].b];
    float dx = b->x - a->x, dy = b->y - a->y;
    float length = squareRoot(dx * dx + dy * dy);
    float wa = a->anchored ? 0.0f : 1.0f, wb = b->anchored ? 0.0f : 1.0f;
    float correction;
    if (length < 0.0001f || wa + wb == 0.0f) continue;
    correction = (length - springs[i].rest) / length * share / (wa + wb);
    a->x += dx * correction * wa;
    a->y += dy * correction * wa;
    b->x -= dx * correction * wb;
    b->y -= dy * correction * wb;
  }
}

/* The window's edges are walls and the floor; the floor has friction. */
static void keepInside(void) {
  int i;
  for (i = 0; i < pointCount; ++i) {
    Point* p = &points[i];
    if (p->anchored) continue;
    p->x = clampFloat(p->x, 0.0f, WIDTH - 1);
    if (p->y > HEIGHT - 1) {
      p->y = HEIGHT - 1;
      p->ox = p->x - (p->x - p->ox) * 0.5f;
    }
    if (p->y < 0.0f) p->y = 0.0f;
  }
}

static void step(void) {
  int pass;
  integrate();
  for (pass = 0; pass < RELAX_PASSES; ++pass) relaxSprings();
  keepInside();
}

/* ---- Drawing ------------------------------------------------------------------------ */

static void text(int x, int y, const char* s) { _ftext(x, y, __tvStrConst(s), 0, 0); }

static void textValue(int x, int y, const char* label, RuntimeString* value, const char* keys) {
  _ftext(x, y, __tvStrConcat(__tvStrConcat(__tvStrConst(label), value), __tvStrConst(keys)), 0,
         0);
}

/* Springs blue at rest, turning red as they stretch or squash. */
static void drawSprings(void) {
  int i;
  for (i = 0; i < springCount; ++i) {
    const Point* a = &points[springs[i].a];
    const Point* b = &points[springs[i].b];
    float dx = b->x - a->x, dy = b->y - a->y;
    float rest = springs[i].rest > 1.0f ? springs[i].rest : 1.0f;
    float strain = clampFloat((squareRoot(dx * dx + dy * dy) - rest) / rest * 5.0f, -1.0f, 1.0f);
    int heat = (int)((strain < 0 ? -strain : strain) * 175.0f);
    _fcolor(80 + heat, 180 - heat * 3 / 4, 255 - heat);
    _fline(roundToInt(a->x), roundToInt(a->y), roundToInt(b->x), roundToInt(b->y));
  }
}

static void drawPoints(int hover) {
  int i;
  for (i = 0; i < pointCount; ++i) {
    int x = roundToInt(points[i].x), y = roundToInt(points[i].y);
    if (points[i].anchored) {
      _fcolor(255, 150, 40);
      _frect(x - 4, y - 4, 9, 9, 1);
    } else {
      _fcolor(240, 240, 240);
      _frect(x - 2, y - 2, 5, 5, 1);
    }
  }
  if (hover >= 0 && hover != selected) {
    _fcolor(140, 140, 140);
    _frect(roundToInt(points[hover].x) - 6, roundToInt(points[hover].y) - 6, 13, 13, 0);
  }
  if (selected >= 0) {
    _fcolor(255, 230, 0);
    _frect(roundToInt(points[selected].x) - 7, roundToInt(points[selected].y) - 7, 15, 15, 0);
  }
}

static void drawControls(void) {
  int y = 8, line = _ffontheight() + 3;
  _fcolor(255, 255, 255);
  text(10, y, running ? "Quenfel - simulating" : "Quenfel - editing");
  _fcolor(200, 200, 210);
  text(10, y += line, "Left click: new point, or select a point; a second point joins a spring");
  text(10, y += line, "Shift+click: new anchored point   Right click: anchor/free, or deselect");
  text(10, y += line, "Space: start/stop   C: cloth   R: reset shape   N: new   Esc: quit");
  _fcolor(255, 230, 120);
  textValue(10, y += line + 4, "Gravity: ", __tvStrFromInt(gravity), "  (Q/A)");
  textValue(250, y, "Stiffness: ", fixedText(stiffness, 2), "  (W/S)");
  textValue(490, y, "Damping: ", fixedText(damping, 3), "  (E/D)");
  _fcolor(150, 150, 160);
  textValue(10, y += line, "Points: ", __tvStrFromInt(pointCount), "");
  textValue(250, y, "Springs: ", __tvStrFromInt(springCount), "");
}

/* ---- The program ---------------------------------------------------------------------- */

static void handleKeys(void) {
  if (_fkeyhit(KEY_SPACE)) running = !running;
  if (_fkeyhit(KEY_C)) buildCloth();
  if (_fkeyhit(KEY_N)) clearAll();
  if (_fkeyhit(KEY_R)) resetShape();
  if (_fkeyhit(KEY_Q)) gravity = clampInt(gravity + 100, 0, 3000);
  if (_fkeyhit(KEY_A)) gravity = clampInt(gravity - 100, 0, 3000);
  if (_fkeyhit(KEY_W)) stiffness = clampInt(stiffness + 5, 5, 100);
  if (_fkeyhit(KEY_S)) stiffness = clampInt(stiffness - 5, 5, 100);
  if (_fkeyhit(KEY_E)) damping = clampInt(damping + 5, 0, 100);
  if (_fkeyhit(KEY_D)) damping = clampInt(damping - 5, 0, 100);
}

void __MAIN(void) {
  int last, lag = 0;
  _fapptitle(__tvStrConst("Quenfel"), __tvStrConst("Leave Quenfel?"));
  _fgraphics(WIDTH, HEIGHT, 0, 2);
  _fsetbuffer(_fbackbuffer());
  _fclscolor(16, 20, 32);
  last = _fmillisecs();
  for (;;) {
    float mx, my;
    int now;
    if (_fkeyhit(KEY_ESCAPE)) _fend();
    handleKeys();
    mx = (float)_fmousex();
    my = (float)_fmousey();
    if (_fmousehit(MOUSE_LEFT)) leftClick(mx, my);
    if (_fmousehit(MOUSE_RIGHT)) rightClick(mx, my);

    /* Whole fixed steps for the time that passed, a bounded number per frame. */
    now = _fmillisecs();
    lag += now - last;
    last = now;
    if (!running)
      lag = 0;
    else if (lag > STEP_MS * MAX_STEPS_PER_FRAME)
      lag = STEP_MS * MAX_STEPS_PER_FRAME;
    while (lag >= STEP_MS) {
      step();
      lag -= STEP_MS;
    }

    _fcls();
    drawSprings();
    drawPoints(pointAt(mx, my));
    drawControls();
    _fflip(1);
  }
}
