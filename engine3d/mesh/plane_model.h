// PlaneModel: an infinite flat ground, the plane y = 0 of the entity's own
// space seen from its +y side. It keeps no mesh of its own shape: every
// camera pass builds just the part of the plane the camera sees, a grid of
// segments x segments cells over the far rectangle of the frustum clipped at
// the horizon and projected onto the plane, and queues it. Texture
// coordinates follow the plane's x and z, so textures tile once per unit.
// Swept spheres collide with it as with a plane.
#pragma once

#include <memory>

#include "engine3d/world/model.h"

class PlaneModel : public Model {
public:
  // A device mesh of 5 * segments^2 vertices and 3 * segments^2 triangles,
  // shared by every copy.
  explicit PlaneModel(int segments);
  PlaneModel(const PlaneModel& other) = default;
  ~PlaneModel() override;

  Entity* clone() const override { return new PlaneModel(*this); }
  PlaneModel* asPlaneModel() override { return this; }
  // The sphere's centre reaching the radius above the plane while moving
  // down towards it; the radius is measured in plane space.
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) override;
  void render(const RenderContext& rc) override;

  int getSegments() const { return record_->segments; }
  DeviceMesh* getDeviceMesh() const { return record_->mesh; }
  long recordUseCount() const { return record_.use_count(); }
  // What the last render wrote.
  int builtVertices() const { return record_->vertices; }
  int builtTriangles() const { return record_->triangles; }

private:
  struct Record {
    DeviceMesh* mesh = nullptr; // made and owned by the graphics device
    int segments = 0;
    int vertices = 0, triangles = 0;
    explicit Record(int segments);
    void makeMesh();
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
  };
  std::shared_ptr<Record> record_;
};
