// The listener entity's hand-over of its pose to the audio object.
#include "engine3d/world/listener.h"

#include "engine3d/world/spatial_audio.h"

// Passes the listener's factors and pose to the audio object and restores a rest pose on
// destruction, doing nothing when there is no audio object.
Listener::Listener(float rolloff, float doppler, float distance) {
  if (SpatialAudio* audio = spatialAudio()) {
    audio->setListenerFactors(rolloff, doppler, distance);
    update();
  }
}

Listener::~Listener() {
  if (SpatialAudio* audio = spatialAudio()) audio->setListener({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
}

void Listener::update() {
  SpatialAudio* audio = spatialAudio();
  if (!audio) return;
  const Transform& t = getWorldTransform();
  // The axes carry the entity's scale; dividing by their length leaves pure directions.
  Vector forward = t.matrix.k.scaled(1.0f / t.matrix.k.length());
  Vector up = t.matrix.j.scaled(1.0f / t.matrix.j.length());
  audio->setListener(t.position, getVelocity(), forward, up);
}
