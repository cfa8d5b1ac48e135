// The 3D command module: its frame, the hook through which the 2D graphics
// module makes the 3D world with Graphics3D and frees it before every display
// change, and the registration of its commands, group by group.
#include "engine3d/commands/module_state.h"
#include "media/gfx/graphics_module.h"
#include "runtime/core/registry.h"

bool torva3d_create() {
  module3d.currentScene = nullptr;
  module3d.currentWorld.reset();
  module3d.lastRenderTriangles = 0;
  module3d.lastPick = PickResult{};
  module3d.tformedVector.zero();
  module3d.projectedVector.zero();
  world3DHooks.create = &createWorld3D;
  world3DHooks.destroy = &destroyWorld3D;
  return true;
}

bool torva3d_destroy() {
  destroyWorld3D();
  world3DHooks = World3DHooks{};
  return true;
}

void torva3d_link(torva::RegisterCallback reg) {
  linkSceneCommands(reg);
  linkMeshCommands(reg);
  linkCameraCommands(reg);
  linkEntityKindCommands(reg);
  linkEntityStateCommands(reg);
}
