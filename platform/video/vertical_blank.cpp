// The emulated beam.
#include "platform/video/vertical_blank.h"

#include "platform/system/clock.h"

namespace platform {

// The blank takes about a twenty-fifth of a frame, as on a monitor.
VerticalBlank::VerticalBlank(int refreshRate, int lines)
    : period_(1000000 / (refreshRate > 0 ? refreshRate : kDefaultRefreshRate)),
      lines_(lines > 0 ? lines : 1), totalLines_(lines_ + lines_ / 24 + 1),
      blankStart_((int64_t(lines_) * period_ + totalLines_ - 1) / totalLines_) {}

int64_t VerticalBlank::phase(int64_t now) const {
  int64_t p = now % period_;
  // The remainder takes the sign of now, so a negative time is shifted into 0..period_ - 1.
  return p < 0 ? p + period_ : p;
}

int VerticalBlank::line(int64_t now) const { return int(phase(now) * totalLines_ / period_); }

bool VerticalBlank::inBlank() const { return line(currentClock().nowMicroseconds()) >= lines_; }

int VerticalBlank::scanLine() const {
  int l = line(currentClock().nowMicroseconds());
  return l >= lines_ ? 0 : l;
}

void VerticalBlank::waitForBlankStart() const {
  Clock& clock = currentClock();
  const int64_t now = clock.nowMicroseconds();
  int64_t next = now - phase(now) + blankStart_;
  // Also taken in mid-blank, where the wait runs on to the next frame's blank.
  if (next <= now) next += period_;
  clock.sleepUntil(next);
}

} // namespace platform
