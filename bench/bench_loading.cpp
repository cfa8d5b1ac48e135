// Loading model files and levels: ours against Irrlicht's getMesh (null video
// driver, so its textures are decoded but never uploaded) and assimp's
// ReadFile without post-processing, on the same files in the same run.
//
// Each load is timed cold: the model is freed after it, with its textures
// (Irrlicht's texture list is emptied). Files that name textures are timed
// warm as well: one loaded copy stays alive (Irrlicht keeps its textures), so
// both may reuse what they decoded. assimp never decodes textures.
//
// The MD2 model is also timed animating: one playback step and the pose of
// every vertex written as a draw writes it, against Irrlicht making the mesh
// of one animation time (both interpolate between two key frames).
//
// bench_loading [DATA [NAME]]: DATA is the directory the bench data step
// filled (build/bench-data by default); NAME limits the run to the files whose
// name contains it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "irrlicht_peer.h"
#include "content3d/bsp/bsp_model.h"
#include "content3d/md2/md2_model.h"
#include "engine3d/commands/module_state.h"
#include "engine3d/scene/device_mesh.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/scene/scene.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/video/display.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best time of one call in milliseconds over rounds of calls that take
// at least a few tens of milliseconds each.
double bestOf(const std::function<void()>& load, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      load();
      ++calls;
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } while (elapsed < 30 && calls < 1000);
    best = std::min(best, elapsed / calls);
  }
  return best;
}

struct Peers {
  IrrlichtPeer irr;
  Assimp::Importer assimp;
};

enum class Kind { Mesh, MD2, BSP };

struct ModelFile {
  const char* file;
  Kind kind;
  bool textured;
};

// Loads the file once our way; false when it gives nothing.
bool loadOurs(const std::string& path, Kind kind, std::unique_ptr<Entity>* keep = nullptr) {
  std::unique_ptr<Entity> e;
  switch (kind) {
  case Kind::Mesh: e = loadMeshFile(path, 0); break;
  case Kind::MD2: e = loadMD2(path); break;
  case Kind::BSP: e = loadBSP(path, 0); break;
  }
  const bool ok = e != nullptr;
  if (keep) *keep = std::move(e);
  return ok;
}

bool loadIrrlicht(Peers& p, const std::string& path, bool keepTextures) {
  return p.irr.load(path.c_str(), keepTextures);
}

bool loadAssimp(Peers& p, const std::string& path) {
  const bool ok = p.assimp.ReadFile(path, 0) != nullptr;
  p.assimp.FreeScene();
  return ok;
}

// A peer that cannot read the file (assimp reads levels only inside their
// archives) has no figure and is left out of the comparison.
void row(const char* name, const char* mode, double ours, double irr, double assimp, bool assimpLoads) {
  const double faster = assimpLoads ? std::min(irr, assimp) : irr;
  char assimpText[64] = "assimp        -   ratio %5.2f /     -";
  if (assimpLoads)
    std::snprintf(assimpText, sizeof assimpText, "assimp %8.3f ms  ratio %%5.2f / %5.2f", assimp, assimp / ours);
  std::printf("%-24s %-5s ours %8.3f ms  irrlicht %8.3f ms  ", name, mode, ours, irr);
  std::printf(assimpText, irr / ours);
  std::printf("  %s\n", ours <= faster ? "ahead" : "behind");
}

// The time of one animation frame, ours and Irrlicht's; no row when either
// cannot animate the model.
void animationRow(const char* name, const std::string& path, Peers& p, int rounds) {
  std::unique_ptr<MD2Model> model = loadMD2(path);
  if (!model || !p.irr.startAnimation(path.c_str())) return;
  const MD2Data& d = model->getData();
  model->startAnimation(0, d.frameCount() - 1, MD2Model::kLoop, 1, 0);
  std::vector<DeviceVertex> out(size_t(d.vertexCount()));
  float irrTime = 0;
  double ours = 1e30, irr = 1e30;
  for (int r = 0; r < rounds; ++r) {
    ours = std::min(ours, bestOf(
                              [&] {
                                model->animate(0.37f);
                                const auto& uv = d.texCoords();
                                for (int v = 0; v < d.vertexCount(); ++v) {
                                  Vector pos, nrm;
                                  model->pose(v, pos, nrm);
                                  out[size_t(v)] = {pos.x, pos.y, pos.z, nrm.x, nrm.y, nrm.z, 0xFFFFFFFFu,
                                                    uv[size_t(v)].u, uv[size_t(v)].v, 0, 0};
                                }
                              },
                              1));
    irr = std::min(irr, bestOf([&] { p.irr.animationFrame(irrTime += 0.37f); }, 1));
  }
  p.irr.stopAnimation();
  std::printf("%-24s %-5s ours %8.2f us  irrlicht %8.2f us  ratio %5.2f  %s\n", name, "anim", ours * 1000,
              irr * 1000, irr / ours, ours <= irr ? "ahead" : "behind");
}

} // namespace

int main(int argc, char** argv) {
  const std::filesystem::path data = argc > 1 ? argv[1] : "build/bench-data";
  GraphicsDevice gd(nullptr, std::make_unique<platform::NullDisplay>(640, 480));
  activeGraphicsDevice = &gd;
  if (!createScene(gd)) {
    std::printf("no scene\n");
    return 1;
  }
  Peers peers;
  if (!peers.irr.open()) {
    std::printf("no Irrlicht device\n");
    return 1;
  }

  const ModelFile models[] = {
      {"x/Testwuson.X", Kind::Mesh, false},       {"x/BCN_Epileptic.X", Kind::Mesh, false},
      {"x/fromtruespace_bin32.x", Kind::Mesh, false}, {"3ds/test1.3ds", Kind::Mesh, true},
      {"md2/faerie.md2", Kind::MD2, false},       {"maps/oa_dm1.bsp", Kind::BSP, false},
      {"maps/oa_dm5.bsp", Kind::BSP, false},
  };
  const int rounds = 5;
  std::printf("loading (best of %d rounds; ratio is our speed as a multiple of Irrlicht's / assimp's)\n", rounds);
  for (const ModelFile& m : models) {
    const std::string path = (data / m.file).string();
    const std::string name = std::filesystem::path(m.file).filename().string();
    if (argc > 2 && name.find(argv[2]) == std::string::npos) continue;
    if (!loadOurs(path, m.kind) || !loadIrrlicht(peers, path, false)) {
      std::printf("%-24s not loaded (run the bench data step)\n", name.c_str());
      continue;
    }
    const bool assimpLoads = loadAssimp(peers, path);
    double ours = 1e30, irr = 1e30, assimp = 1e30;
    for (int r = 0; r < rounds; ++r) { // interleaved, so that load on the machine falls on all three
      ours = std::min(ours, bestOf([&] { loadOurs(path, m.kind); }, 1));
      irr = std::min(irr, bestOf([&] { loadIrrlicht(peers, path, false); }, 1));
      if (assimpLoads) assimp = std::min(assimp, bestOf([&] { loadAssimp(peers, path); }, 1));
    }
    row(name.c_str(), "cold", ours, irr, assimp, assimpLoads);
    if (m.kind == Kind::MD2) animationRow(name.c_str(), path, peers, rounds);
    if (!m.textured) continue;
    std::unique_ptr<Entity> kept;
    loadOurs(path, m.kind, &kept);
    loadIrrlicht(peers, path, true);
    ours = irr = 1e30;
    for (int r = 0; r < rounds; ++r) {
      ours = std::min(ours, bestOf([&] { loadOurs(path, m.kind); }, 1));
      irr = std::min(irr, bestOf([&] { loadIrrlicht(peers, path, true); }, 1));
    }
    row(name.c_str(), "warm", ours, irr, assimp, assimpLoads);
    peers.irr.dropTextures();
  }
  activeGraphicsDevice = nullptr;
  return 0;
}
