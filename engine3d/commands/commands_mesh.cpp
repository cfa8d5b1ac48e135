// 3D commands for mesh models: making them (empty, from primitives, from model
// files), changing their shared geometry as a whole, and building or reading
// their surfaces vertex by vertex and triangle by triangle. A mesh's geometry
// is shared with its copies, so the mesh-wide operations change every copy.
#include <algorithm>
#include <memory>

#include "engine3d/world/animator.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/mesh/mesh_primitives.h"
#include "engine3d/commands/module_state.h"
#include "engine3d/mesh/vertex_lighting.h"
#include "runtime/core/errors.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

// ---- Creating and loading meshes ----------------------------------------------------

int CreateMesh(int parent) {
  // checkParent sets p to null for handle 0, which makes the new mesh a root. It also fails when
  // no 3D mode is set, so it runs before anything is built.
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // introduceEntity takes ownership, records the entity as live, attaches it to p, adds it to the
  // world and gives back the handle.
  return introduceEntity(std::make_unique<MeshModel>(), p);
}

// Flattens the file's whole node tree into one new mesh, so child nodes and their animation do not
// survive; LoadAnimMesh keeps them.
int LoadMesh(RuntimeString* file, int parent) {
  StringArg name(file);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  std::unique_ptr<MeshModel> root = loadMeshFile(name.str(), 1);
  // Null comes back for a name without a dot, for an extension that has no reader, or when the
  // reader itself gives nothing.
  if (!root) return 0;
  auto mesh = std::make_unique<MeshModel>();
  // Each mesh node is moved by its world transform and added to the new mesh, children before
  // parents, and the nodes are destroyed on the way. The root is gone after this call.
  collapseMeshTree(*mesh, std::move(root));
  // Normals are worked out after the merge, when the vertices have their final places.
  mesh->updateNormals();
  return introduceEntity(std::move(mesh), p);
}

int LoadAnimMesh(RuntimeString* file, int parent) {
  StringArg name(file);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // Mode 0 is passed here and mode 1 in LoadMesh; the returned tree goes into the scene as it is,
  // with its hierarchy.
  std::unique_ptr<MeshModel> root = loadMeshFile(name.str(), 0);
  if (!root) return 0;
  // Walks the children too, since each mesh node of the tree has geometry of its own.
  updateNormalsTree(root.get());
  if (Animator* a = root->getAnimator()) a->animate(1, 0, 0, 0); // posed at the first frame, not playing
  // The handle names the root only, but introduceEntity registers and enables the children along
  // with it.
  return introduceEntity(std::move(root), p);
}

int CreateCube(int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  return introduceEntity(createCube(Brush()), p);
}

// The primitives keep their segment counts in range themselves; the message
// comes with the debug flag.
bool segmentsInRange(int segments, int least) {
  if (segments >= least && segments <= 100) return true;
  if (debugMode) raiseRuntimeError("Illegal number of segments");
  // An odd count is no reason to refuse: without the debug flag a sphere of 500 segments passes
  // here and createSphere receives the 500.
  return true;
}

int CreateSphere(int segments, int parent) {
  Entity* p;
  // The parent is checked first, so a missing parent is reported before a bad segment count. The
  // least count is 2 here and 3 for cylinders and cones.
  if (!checkParent(parent, p) || !segmentsInRange(segments, 2)) return 0;
  return introduceEntity(createSphere(Brush(), segments), p);
}

int CreateCylinder(int segments, int solid, int parent) {
  Entity* p;
  if (!checkParent(parent, p) || !segmentsInRange(segments, 3)) return 0;
  return introduceEntity(createCylinder(Brush(), segments, solid != 0), p);
}

int CreateCone(int segments, int solid, int parent) {
  Entity* p;
  if (!checkParent(parent, p) || !segmentsInRange(segments, 3)) return 0;
  return introduceEntity(createCone(Brush(), segments, solid != 0), p);
}

// ---- Whole-mesh operations ------------------------------------------------------------

void transformMesh(int mesh, const Matrix& m, const Vector& position) {
  // The common path of ScaleMesh, RotateMesh and PositionMesh. It changes the vertices themselves,
  // not the entity's place in the world, so calling it again adds to the earlier change.
  MeshModel* model = checkMesh(mesh);
  if (!model) return;
  Transform t;
  t.matrix = m;
  t.position = position;
  model->transform(t);
}

// A diagonal matrix, so each axis is scaled on its own: scaling(2, 1, 1) takes (3, 4, 5) to (6, 4,
// 5).
Matrix scaling(float x, float y, float z) { return Matrix({x, 0, 0}, {0, y, 0}, {0, 0, z}); }

void ScaleMesh(int mesh, float xScale, float yScale, float zScale) {
  // With no offset the scaling is about the mesh's own origin, so a mesh whose box is off centre
  // also shifts.
  transformMesh(mesh, scaling(xScale, yScale, zScale), {});
}

void RotateMesh(int mesh, float pitch, float yaw, float roll) {
  // Programs give angles in degrees and rotationMatrix takes radians: a yaw of 90 becomes about
  // 1.5708.
  transformMesh(mesh, rotationMatrix(pitch * kDegToRad, yaw * kDegToRad, roll * kDegToRad), {});
}

// The default matrix changes nothing, so this only shifts the vertices by x, y, z from where they
// are now. It is a move by that amount, not a move to that point.
void PositionMesh(int mesh, float x, float y, float z) { transformMesh(mesh, Matrix(), {x, y, z}); }

// The mesh box's centre lands on the target box's centre; without uniform the
// box fills the target, with it the smallest factor keeps the proportions.
void FitMesh(int mesh, float x, float y, float z, float width, float height, float depth, int uniform) {
  MeshModel* model = checkMesh(mesh);
  if (!model) return;
  // The box starts as a single point and grows to take in the opposite corner, so a negative size
  // still gives min below max: x = 5 with width = -2 spans 3 to 5.
  Box target({x, y, z}, {x, y, z});
  target.update({x + width, y + height, z + depth});
  // A copy of the box as it was before the transform; the factors and the offset below both rest
  // on it.
  const Box b = model->getBox();
  // Factor per axis is target size over present size: a mesh 2 wide going into a target 10 wide
  // gets sx = 5.
  float sx = (target.max.x - target.min.x) / (b.max.x - b.min.x);
  float sy = (target.max.y - target.min.y) / (b.max.y - b.min.y);
  float sz = (target.max.z - target.min.z) / (b.max.z - b.min.z);
  // With factors 5, 2 and 3 all three become 2: the tightest axis fills the target and the others
  // leave room, split evenly by the centring below.
  if (uniform) sx = sy = sz = std::min({sx, sy, sz});
  Transform t;
  t.matrix = scaling(sx, sy, sz);
  // Scaling moves the mesh's centre as well, so the offset is measured from the scaled centre.
  // With factor 5, mesh centre x = 1 and target centre x = 10, the centre scales to 5, the offset
  // is 5, and the two add up to 10.
  t.position = target.centre().sub(t.matrix.apply(b.centre()));
  model->transform(t);
}

void FlipMesh(int mesh) {
  if (MeshModel* m = checkMesh(mesh)) m->flip();
}

void PaintMesh(int mesh, int brush) {
  MeshModel* m = checkMesh(mesh);
  // Both handles are checked before either result is tested, and nothing is painted unless both
  // are good.
  Brush* b = checkBrush(brush);
  if (m && b) m->paint(*b);
}

void AddMesh(int sourceMesh, int destMesh) {
  MeshModel* source = checkMesh(sourceMesh);
  MeshModel* dest = checkMesh(destMesh);
  // Comes after the two checks, so with the debug flag a missing mesh is reported as missing
  // first.
  if (sourceMesh == destMesh && debugMode) raiseRuntimeError("A mesh cannot be added to itself");
  // Without the debug flag, adding a mesh to itself ends here quietly.
  if (!source || !dest || source == dest) return;
  dest->add(*source);
  // The destination may now hold surfaces that liveSurface has not seen. This makes it search the
  // live meshes again on its next miss; otherwise it could turn down their handles.
  noteSurfacesAdded();
}

void UpdateNormals(int mesh) {
  if (MeshModel* m = checkMesh(mesh)) m->updateNormals();
}

void LightMesh(int mesh, float red, float green, float blue, float range, float x, float y, float z) {
  if (MeshModel* m = checkMesh(mesh)) lightMesh(*m, {x, y, z}, colorArg(red, green, blue), range);
}

float MeshWidth(int mesh) {
  MeshModel* m = checkMesh(mesh);
  // The size comes from the box of the mesh's geometry, the same box FitMesh measures: x from -1
  // to 1 gives 2. A bad handle gives 0.
  return m ? m->getBox().max.x - m->getBox().min.x : 0;
}
float MeshHeight(int mesh) {
  MeshModel* m = checkMesh(mesh);
  return m ? m->getBox().max.y - m->getBox().min.y : 0;
}
float MeshDepth(int mesh) {
  MeshModel* m = checkMesh(mesh);
  return m ? m->getBox().max.z - m->getBox().min.z : 0;
}

int MeshesIntersect(int meshA, int meshB) {
  MeshModel* a = checkMesh(meshA);
  MeshModel* b = checkMesh(meshB);
  // The whole && chain is the condition of the ?:, so a bad handle on either side answers 0
  // without a test.
  return a && b && a->intersects(*b) ? 1 : 0;
}

// ---- Surfaces of a mesh -------------------------------------------------------------

int CountSurfaces(int mesh) {
  MeshModel* m = checkMesh(mesh);
  return m ? m->countSurfaces() : 0;
}

int GetSurface(int mesh, int surfaceIndex) {
  MeshModel* m = checkMesh(mesh);
  if (!m) return 0;
  // Programs count surfaces from 1, unlike vertices and triangles, which count from 0.
  if (debugMode && (surfaceIndex < 1 || surfaceIndex > m->countSurfaces()))
    raiseRuntimeError("Surface Index out of range");
  // Index 1 asks the mesh for its surface 0.
  return toHandle(m->getSurface(surfaceIndex - 1));
}

int CreateSurface(int mesh, int brush) {
  MeshModel* m = checkMesh(mesh);
  if (!m) return 0;
  // Brush 0 is the default of the command and means a plain default brush, so it skips the check.
  // A nonzero handle that fails the check makes no surface at all.
  Brush* b = brush ? checkBrush(brush) : nullptr;
  if (brush && !b) return 0;
  MeshSurface* s = m->createSurface(b ? *b : Brush());
  // Adds the one new surface to the known set directly. When that set is marked complete, an
  // unlisted surface would be refused by liveSurface, and listing it here also saves a search.
  noteSurface(s);
  return toHandle(s);
}

int FindSurface(int mesh, int brush) {
  MeshModel* m = checkMesh(mesh);
  // Brush 0 has no special meaning here, unlike in CreateSurface; it goes through checkBrush like
  // any other handle.
  Brush* b = checkBrush(brush);
  return m && b ? toHandle(m->findSurface(*b)) : 0;
}

// ---- Surface contents -----------------------------------------------------------------
// Surface handles have no message; one that no live mesh holds is ignored.

void ClearSurface(int surface, int clearVertices, int clearTriangles) {
  // The two flags work separately, and the command sets both by default, which empties the
  // surface.
  if (MeshSurface* s = liveSurface(surface)) s->clear(clearVertices != 0, clearTriangles != 0);
}

void PaintSurface(int surface, int brush) {
  MeshSurface* s = liveSurface(surface);
  // A bad brush is reported with the debug flag, while a surface that is not live is passed over
  // in silence.
  Brush* b = checkBrush(brush);
  if (s && b) s->setBrush(*b);
}

int AddVertex(int surface, float x, float y, float z, float u, float v, float /*w*/) {
  MeshSurface* s = liveSurface(surface);
  if (!s) return 0;
  // Only position and texture coordinates are filled in; normal and colour keep the defaults of
  // SurfaceVertex until VertexNormal and VertexColor set them, or the normals are recomputed.
  SurfaceVertex vertex;
  vertex.coords = {x, y, z};
  // Both coordinate sets start out the same; VertexTexCoords can change one of them later. The w
  // argument is not stored.
  vertex.tex[0] = vertex.tex[1] = {u, v};
  return s->addVertex(vertex);
}

int AddTriangle(int surface, int v0, int v1, int v2) {
  MeshSurface* s = liveSurface(surface);
  if (!s) return 0;
  // Corners are stored in 16 bits, so a triangle can name vertices 0 to 65535.
  return s->addTriangle({{uint16_t(v0), uint16_t(v1), uint16_t(v2)}});
}

// The setters ignore indices outside the surface themselves.
void VertexCoords(int surface, int index, float x, float y, float z) {
  if (MeshSurface* s = liveSurface(surface)) s->setVertexCoords(index, {x, y, z});
}
void VertexNormal(int surface, int index, float nx, float ny, float nz) {
  if (MeshSurface* s = liveSurface(surface)) s->setVertexNormal(index, {nx, ny, nz});
}
void VertexColor(int surface, int index, float red, float green, float blue) {
  // Takes colours on the scale that VertexRed, VertexGreen and VertexBlue answer in, where full
  // strength is 255.
  if (MeshSurface* s = liveSurface(surface)) s->setVertexColor(index, colorArg(red, green, blue));
}
void VertexTexCoords(int surface, int index, float u, float v, float /*w*/, int coordSet) {
  if (MeshSurface* s = liveSurface(surface)) s->setVertexTexCoords(index, u, v, coordSet);
}

int CountVertices(int surface) {
  MeshSurface* s = liveSurface(surface);
  // An empty surface and a handle that is not live both give 0, so the count alone does not tell
  // them apart.
  return s ? s->countVertices() : 0;
}
int CountTriangles(int surface) {
  MeshSurface* s = liveSurface(surface);
  return s ? s->countTriangles() : 0;
}

// The vertex a query names, after its checks; none outside the surface.
const SurfaceVertex* vertexAt(int surface, int index) {
  MeshSurface* s = liveSurface(surface);
  // Valid indices run from 0 to the count less one, so 4 vertices allow 0 to 3. The pointer leads
  // into the surface's own vertex array and must be used before vertices are added or cleared; the
  // callers here read it at once.
  return s && checkVertex(*s, index) ? &s->getVertices()[size_t(index)] : nullptr;
}

const TexCoord* texCoordAt(int surface, int index, int set) {
  MeshSurface* s = liveSurface(surface);
  // Checks the vertex index first, then that the set is 0 or 1, since the set indexes tex
  // directly.
  return s && checkVertexCoordSet(*s, index, set) ? &s->getVertices()[size_t(index)].tex[set] : nullptr;
}

// The member pointer C picks the component at compile time, so one body serves x, y and z. A
// failed check gives 0, which is also a valid coordinate.
template <float Vector::*C> float vertexCoord(int surface, int index) {
  const SurfaceVertex* v = vertexAt(surface, index);
  return v ? v->coords.*C : 0;
}
template <float Vector::*C> float vertexNormal(int surface, int index) {
  const SurfaceVertex* v = vertexAt(surface, index);
  return v ? v->normal.*C : 0;
}
template <float Vector::*C> float vertexColor(int surface, int index) {
  const SurfaceVertex* v = vertexAt(surface, index);
  // Colours are stored with 1 as full strength and answered with 255: a stored 0.5 gives 127.5,
  // without rounding.
  return v ? v->color.*C * 255 : 0;
}

float VertexX(int surface, int index) { return vertexCoord<&Vector::x>(surface, index); }
float VertexY(int surface, int index) { return vertexCoord<&Vector::y>(surface, index); }
float VertexZ(int surface, int index) { return vertexCoord<&Vector::z>(surface, index); }
float VertexNX(int surface, int index) { return vertexNormal<&Vector::x>(surface, index); }
float VertexNY(int surface, int index) { return vertexNormal<&Vector::y>(surface, index); }
float VertexNZ(int surface, int index) { return vertexNormal<&Vector::z>(surface, index); }
// The colour is held in a Vector, with red in x, green in y and blue in z.
float VertexRed(int surface, int index) { return vertexColor<&Vector::x>(surface, index); }
float VertexGreen(int surface, int index) { return vertexColor<&Vector::y>(surface, index); }
float VertexBlue(int surface, int index) { return vertexColor<&Vector::z>(surface, index); }

float VertexU(int surface, int index, int coordSet) {
  const TexCoord* t = texCoordAt(surface, index, coordSet);
  return t ? t->u : 0;
}
float VertexV(int surface, int index, int coordSet) {
  const TexCoord* t = texCoordAt(surface, index, coordSet);
  return t ? t->v : 0;
}
float VertexW(int surface, int index, int coordSet) {
  // With the debug flag a bad index or set still raises its message here, though the answer is 1
  // either way because w is not kept.
  texCoordAt(surface, index, coordSet); // the checks only
  return 1.0f;
}

// A triangle or corner outside the surface answers 0.
int TriangleVertex(int surface, int index, int vertex) {
  MeshSurface* s = liveSurface(surface);
  // Unlike the vertex queries this raises no message for a bad index, even with the debug flag.
  // With 12 triangles, index runs from 0 to 11 and vertex from 0 to 2.
  if (!s || index < 0 || index >= s->countTriangles() || vertex < 0 || vertex > 2) return 0;
  return s->getTriangles()[size_t(index)].v[vertex];
}

} // namespace

// Each string gives the command's name and parameters: % marks an integer, # a float and $ a
// string, a mark before the name gives the result type, and =value sets a default. Order and types
// must match the C++ function, so change both together.
void linkMeshCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%CreateMesh%parent=0", CreateMesh);
  TV_REGISTER(reg, "%LoadMesh$file%parent=0", LoadMesh);
  TV_REGISTER(reg, "%LoadAnimMesh$file%parent=0", LoadAnimMesh);
  TV_REGISTER(reg, "%CreateCube%parent=0", CreateCube);
  TV_REGISTER(reg, "%CreateSphere%segments=8%parent=0", CreateSphere);
  TV_REGISTER(reg, "%CreateCylinder%segments=8%solid=1%parent=0", CreateCylinder);
  TV_REGISTER(reg, "%CreateCone%segments=8%solid=1%parent=0", CreateCone);
  TV_REGISTER(reg, "ScaleMesh%mesh#x_scale#y_scale#z_scale", ScaleMesh);
  TV_REGISTER(reg, "RotateMesh%mesh#pitch#yaw#roll", RotateMesh);
  TV_REGISTER(reg, "PositionMesh%mesh#x#y#z", PositionMesh);
  TV_REGISTER(reg, "FitMesh%mesh#x#y#z#width#height#depth%uniform=0", FitMesh);
  TV_REGISTER(reg, "FlipMesh%mesh", FlipMesh);
  TV_REGISTER(reg, "PaintMesh%mesh%brush", PaintMesh);
  TV_REGISTER(reg, "AddMesh%source_mesh%dest_mesh", AddMesh);
  TV_REGISTER(reg, "UpdateNormals%mesh", UpdateNormals);
  TV_REGISTER(reg, "LightMesh%mesh#red#green#blue#range=0#x=0#y=0#z=0", LightMesh);
  TV_REGISTER(reg, "#MeshWidth%mesh", MeshWidth);
  TV_REGISTER(reg, "#MeshHeight%mesh", MeshHeight);
  TV_REGISTER(reg, "#MeshDepth%mesh", MeshDepth);
  TV_REGISTER(reg, "%MeshesIntersect%mesh_a%mesh_b", MeshesIntersect);
  TV_REGISTER(reg, "%CountSurfaces%mesh", CountSurfaces);
  TV_REGISTER(reg, "%GetSurface%mesh%surface_index", GetSurface);
  TV_REGISTER(reg, "%CreateSurface%mesh%brush=0", CreateSurface);
  TV_REGISTER(reg, "%FindSurface%mesh%brush", FindSurface);
  TV_REGISTER(reg, "ClearSurface%surface%clear_vertices=1%clear_triangles=1", ClearSurface);
  TV_REGISTER(reg, "PaintSurface%surface%brush", PaintSurface);
  // The w parameter stays in the command with default 1, the same value VertexW answers.
  TV_REGISTER(reg, "%AddVertex%surface#x#y#z#u=0#v=0#w=1", AddVertex);
  TV_REGISTER(reg, "%AddTriangle%surface%v0%v1%v2", AddTriangle);
  TV_REGISTER(reg, "VertexCoords%surface%index#x#y#z", VertexCoords);
  TV_REGISTER(reg, "VertexNormal%surface%index#nx#ny#nz", VertexNormal);
  TV_REGISTER(reg, "VertexColor%surface%index#red#green#blue", VertexColor);
  TV_REGISTER(reg, "VertexTexCoords%surface%index#u#v#w=1%coord_set=0", VertexTexCoords);
  TV_REGISTER(reg, "%CountVertices%surface", CountVertices);
  TV_REGISTER(reg, "%CountTriangles%surface", CountTriangles);
  TV_REGISTER(reg, "#VertexX%surface%index", VertexX);
  TV_REGISTER(reg, "#VertexY%surface%index", VertexY);
  TV_REGISTER(reg, "#VertexZ%surface%index", VertexZ);
  TV_REGISTER(reg, "#VertexNX%surface%index", VertexNX);
  TV_REGISTER(reg, "#VertexNY%surface%index", VertexNY);
  TV_REGISTER(reg, "#VertexNZ%surface%index", VertexNZ);
  TV_REGISTER(reg, "#VertexRed%surface%index", VertexRed);
  TV_REGISTER(reg, "#VertexGreen%surface%index", VertexGreen);
  TV_REGISTER(reg, "#VertexBlue%surface%index", VertexBlue);
  TV_REGISTER(reg, "#VertexU%surface%index%coord_set=0", VertexU);
  TV_REGISTER(reg, "#VertexV%surface%index%coord_set=0", VertexV);
  TV_REGISTER(reg, "#VertexW%surface%index%coord_set=0", VertexW);
  TV_REGISTER(reg, "%TriangleVertex%surface%index%vertex", TriangleVertex);
}
