// 3D commands for cameras: making and setting them up, projecting world points
// to the viewport, testing what is in view or in sight, and picking along a
// line or a camera ray. Results wait in the module's projected vector and
// last pick until the next projection or pick.
#include <memory>

#include "engine3d/world/camera.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/commands/module_state.h"
#include "media/gfx/canvas.h"
#include "media/gfx/graphics_module.h"

namespace {

// ---- Cameras -------------------------------------------------------------------------

int CreateCamera(int parent) {
  Entity* p;
  // The parent comes back through p, and a refusal returns handle 0 before any camera has been
  // made.
  if (!checkParent(parent, p)) return 0;
  auto camera = std::make_unique<Camera>();
  // A new camera starts with the viewport of the current buffer; with no current buffer it keeps
  // the viewport it was constructed with.
  if (Canvas* buffer = graphicsState.currentBuffer) {
    int x, y, w, h;
    buffer->getViewport(x, y, w, h);
    camera->setViewport(x, y, w, h);
  }
  // Ownership of the camera moves into introduceEntity, so the local pointer must not be used
  // after this call.
  return introduceEntity(std::move(camera), p);
}

void CameraZoom(int camera, float zoom) {
  // The setters here share one pattern: when checkCamera yields null, the command does nothing.
  if (Camera* c = checkCamera(camera)) c->setZoom(zoom);
}
void CameraRange(int camera, float near, float far) {
  if (Camera* c = checkCamera(camera)) c->setRange(near, far);
}
void CameraClsColor(int camera, float red, float green, float blue) {
  if (Camera* c = checkCamera(camera)) c->setClsColor(colorArg(red, green, blue));
}
void CameraClsMode(int camera, int clsColor, int clsZBuffer) {
  // Any nonzero argument switches a clear on, so -1 counts the same as 1.
  if (Camera* c = checkCamera(camera)) c->setClsMode(clsColor != 0, clsZBuffer != 0);
}
void CameraViewport(int camera, int x, int y, int width, int height) {
  if (Camera* c = checkCamera(camera)) c->setViewport(x, y, width, height);
}
void CameraFogColor(int camera, float red, float green, float blue) {
  if (Camera* c = checkCamera(camera)) c->setFogColor(colorArg(red, green, blue));
}
void CameraFogRange(int camera, float near, float far) {
  if (Camera* c = checkCamera(camera)) c->setFogRange(near, far);
}
void CameraFogMode(int camera, int mode) {
  if (Camera* c = checkCamera(camera)) c->setFogMode(mode);
}

// ---- Projection and visibility ----------------------------------------------------

// A point behind the eye or beyond the far distance is not projected: (0, 0, 0).
void CameraProject(int camera, float x, float y, float z) {
  Camera* cam = checkCamera(camera);
  // This return comes before the stored vector is touched, so the previous projection stays
  // readable.
  if (!cam) return;
  // The inverse of the camera's world transform takes the world point into camera space, where z
  // is the depth in front of the eye.
  const Vector c = cam->getWorldTransform().inverse().apply({x, y, z});
  Vector& out = module3d.projectedVector;
  out.zero();
  // The near distance is not tested. With near 1 and far 1000, depths 0.5 and 1000 are projected,
  // while 0 and 1000.5 leave the zeros set above. Excluding depth 0 also keeps points level with
  // the eye out of the projection.
  if (c.z > 0 && c.z <= cam->getFar()) {
    cam->project(c, out.x, out.y);
    // z receives the camera's near distance, not the depth of the point.
    out.z = cam->getNear();
  }
}

float ProjectedX() { return module3d.projectedVector.x; }
float ProjectedY() { return module3d.projectedVector.y; }
float ProjectedZ() { return module3d.projectedVector.z; }

// A mesh is in view when any part of its box may be; anything else by its position.
int EntityInView(int entity, int camera) {
  Entity* e = checkEntity(entity);
  Camera* cam = checkCamera(camera);
  if (!e || !cam) return 0;
  // Applied right to left: entity space to world, then world to camera, so one transform serves
  // all the corners below.
  const Transform toCamera = cam->getWorldTransform().inverse().mul(e->getWorldTransform());
  const Frustum& f = cam->getFrustum();
  Model* m = e->asModel();
  // Both casts may give null; a model that is not a mesh falls through to the position test.
  if (MeshModel* mesh = m ? m->asMeshModel() : nullptr) {
    const Box box = mesh->getBox();
    Vector corners[8];
    // The eight corners are transformed one by one, so a turned mesh is tested by its turned box
    // and not by a larger upright one.
    for (int n = 0; n < 8; ++n) corners[n] = toCamera.apply(box.corner(n));
    return f.cullPoints(corners, 8) ? 1 : 0;
  }
  // Only the origin counts here: an entity whose origin lies outside the frustum gives 0 even if
  // part of it reaches inside.
  return f.cullPoints(&toCamera.position, 1) ? 1 : 0;
}

int EntityVisible(int srcEntity, int destEntity) {
  Object* src = checkObject(srcEntity);
  Object* dst = checkObject(destEntity);
  // && binds tighter than ?:, and it stops at a null object before canSee is called.
  return src && dst && module3d.currentWorld->canSee(src, dst) ? 1 : 0;
}

// ---- Picking ------------------------------------------------------------------------

// Each pick starts from a fresh record, so a miss leaves no surface or
// triangle of an earlier pick behind.
int pick(const LineSegment& line, float radius) {
  // The collision tests accept only a time that does not exceed the record's, so a leftover time
  // of 0.25 would make them refuse a new hit at 0.6.
  module3d.lastPick.collision = Collision();
  return toHandle(module3d.currentWorld->pick(line, radius, module3d.lastPick));
}

int EntityPick(int entity, float range) {
  Entity* e = checkEntity(entity);
  if (!e) return 0;
  const Transform& t = e->getWorldTransform();
  // The line runs along the entity's z axis. The axis is not normalized here, so if k has length
  // 2, a range of 10 reaches 20 units.
  return pick({t.position, t.matrix.k.scaled(range)}, 0);
}

int LinePick(float x, float y, float z, float dx, float dy, float dz, float radius) {
  if (!requireScene3D()) return 0;
  // dx, dy, dz is an offset from the start, not an end point.
  return pick({{x, y, z}, {dx, dy, dz}}, radius);
}

// From the eye to the far plane under the viewport point.
int CameraPick(int camera, float viewportX, float viewportY) {
  Camera* cam = checkCamera(camera);
  if (!cam) return 0;
  // This ray is in camera space, with the eye at the origin; applyLine below carries it into the
  // world before the pick.
  const LineSegment ray{{0, 0, 0}, cam->unproject(viewportX, viewportY)};
  return pick(cam->getWorldTransform().applyLine(ray), 0);
}

float PickedX() { return module3d.lastPick.point.x; }
float PickedY() { return module3d.lastPick.point.y; }
float PickedZ() { return module3d.lastPick.point.z; }
float PickedNX() { return module3d.lastPick.collision.normal.x; }
float PickedNY() { return module3d.lastPick.collision.normal.y; }
float PickedNZ() { return module3d.lastPick.collision.normal.z; }
float PickedTime() { return module3d.lastPick.collision.time; }
int PickedEntity() { return toHandle(module3d.lastPick.entity); }
int PickedSurface() { return toHandle(module3d.lastPick.collision.surface); }
// The mask limits the result to 0 to 65,535; a stored value with all bits set reads as 65,535.
int PickedTriangle() { return int(module3d.lastPick.collision.triangle & 0xFFFF); }

} // namespace

// In each string, % marks an integer and # a float; a mark before the name gives the result type,
// and none means no result. The parameters follow in order and must match the function's
// signature.
void linkCameraCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%CreateCamera%parent=0", CreateCamera);
  TV_REGISTER(reg, "CameraZoom%camera#zoom", CameraZoom);
  TV_REGISTER(reg, "CameraRange%camera#near#far", CameraRange);
  TV_REGISTER(reg, "CameraClsColor%camera#red#green#blue", CameraClsColor);
  TV_REGISTER(reg, "CameraClsMode%camera%cls_color%cls_zbuffer", CameraClsMode);
  TV_REGISTER(reg, "CameraViewport%camera%x%y%width%height", CameraViewport);
  TV_REGISTER(reg, "CameraFogColor%camera#red#green#blue", CameraFogColor);
  TV_REGISTER(reg, "CameraFogRange%camera#near#far", CameraFogRange);
  TV_REGISTER(reg, "CameraFogMode%camera%mode", CameraFogMode);
  TV_REGISTER(reg, "CameraProject%camera#x#y#z", CameraProject);
  TV_REGISTER(reg, "#ProjectedX", ProjectedX);
  TV_REGISTER(reg, "#ProjectedY", ProjectedY);
  TV_REGISTER(reg, "#ProjectedZ", ProjectedZ);
  TV_REGISTER(reg, "%EntityInView%entity%camera", EntityInView);
  TV_REGISTER(reg, "%EntityVisible%src_entity%dest_entity", EntityVisible);
  TV_REGISTER(reg, "%EntityPick%entity#range", EntityPick);
  // With the radius left out, the pick is a plain ray; a larger radius sweeps a sphere along the
  // line.
  TV_REGISTER(reg, "%LinePick#x#y#z#dx#dy#dz#radius=0", LinePick);
  TV_REGISTER(reg, "%CameraPick%camera#viewport_x#viewport_y", CameraPick);
  TV_REGISTER(reg, "#PickedX", PickedX);
  TV_REGISTER(reg, "#PickedY", PickedY);
  TV_REGISTER(reg, "#PickedZ", PickedZ);
  TV_REGISTER(reg, "#PickedNX", PickedNX);
  TV_REGISTER(reg, "#PickedNY", PickedNY);
  TV_REGISTER(reg, "#PickedNZ", PickedNZ);
  TV_REGISTER(reg, "#PickedTime", PickedTime);
  TV_REGISTER(reg, "%PickedEntity", PickedEntity);
  TV_REGISTER(reg, "%PickedSurface", PickedSurface);
  TV_REGISTER(reg, "%PickedTriangle", PickedTriangle);
}
