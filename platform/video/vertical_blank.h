// The display's vertical blank, emulated: a beam sweeps the display's lines at
// its refresh rate and then spends a short blank before the next frame. VWait,
// Flip with vwait and ScanLine read it. Every wait and reading goes through the
// run-time's clock (platform/system/clock.h).
#pragma once

#include <cstdint>

namespace platform {

class VerticalBlank {
public:
  static constexpr int kDefaultRefreshRate = 60;

  // A refresh rate of 0 or less is taken as 60; lines is the display height.
  VerticalBlank(int refreshRate, int lines);

  // The line the beam is on, 0 during the blank.
  int scanLine() const;
  bool inBlank() const;
  // Sleeps to the next start of a blank (a full frame when one starts now).
  void waitForBlankStart() const;

  int64_t periodMicroseconds() const { return period_; }
  int lineCount() const { return totalLines_; }

private:
  int64_t phase(int64_t now) const;
  int line(int64_t now) const;

  int64_t period_;
  int lines_;
  int totalLines_;  // visible lines and the blank's
  int64_t blankStart_; // phase at which the blank begins
};

} // namespace platform
