#include "main/sensor_core.h"

#include <cmath>

#include "main/localtime.h"

namespace qxrobot {

SensorCore sensors;

namespace {

constexpr double FIT_WINDOW = 2.0;   // seconds back from now
constexpr double FIT_RADIUS = 1.2;   // metres from the new position
constexpr double CENTRE_OFFSET = 0.3;

struct LineSums {
  double n = 0, t = 0, t2 = 0, x = 0, xt = 0, y = 0, yt = 0;
  void add(const MovePoint& p, double t_) {
    n += 1;
    t += t_;
    t2 += t_ * t_;
    x += p.x;
    xt += p.x * t_;
    y += p.y;
    yt += p.y * t_;
  }
};

// The line through the sums evaluated at t = 0 (now).
double atNow(double n, double sumT, double sumT2, double sumV, double sumVT) {
  const double slope = (n * sumVT - sumV * sumT) / (n * sumT2 - sumT * sumT);
  return (sumV - slope * sumT) / n;
}

}  // namespace

// Times enter the sums relative to now: absolute seconds squared would lose the fit's
// precision in a double.
MovePoint SensorCore::fit(const MovePoint& latest, double now) const {
  LineSums s;
  size_t at = nimbet_filter_pos_;
  for (size_t k = 0; k < nimbet_filter_size_; k++) {
    at = at == 0 ? FILTER_SIZE - 1 : at - 1;
    const MovePointT& sample = nimbetFilter_[at];
    if (std::fabs(now - sample.t) > FIT_WINDOW) break;
    if (std::hypot(sample.p.x - latest.x, sample.p.y - latest.y) > FIT_RADIUS) continue;
    s.add(sample.p, sample.t - now);
  }
  // Samples all at one time leave the line undefined: the new position stands.
  const double denominator = s.n * s.t2 - s.t * s.t;
  if (s.n <= 1 || denominator == 0) return latest;
  return MovePoint{atNow(s.n, s.t, s.t2, s.x, s.xt), atNow(s.n, s.t, s.t2, s.y, s.yt)};
}

void SensorCore::updateCentre() {
  const double yaw = static_cast<double>(nimbetAngleZ_) * M_PI / 180.0;
  robot_ = MovePoint{filtered_.x + CENTRE_OFFSET * std::cos(yaw), filtered_.y + CENTRE_OFFSET * std::sin(yaw)};
}

void SensorCore::setNimbetPos(float x, float y, float z, bool ok) {
  const double now = getCurrentTimeSec();
  nimbetXY_ = MovePoint{x, y};
  nimbetZ_ = z;
  posOk_ = ok;
  filtered_ = fit(nimbetXY_, now);
  nimbetFilter_[nimbet_filter_pos_] = MovePointT{nimbetXY_, now};
  nimbet_filter_pos_ = (nimbet_filter_pos_ + 1) % FILTER_SIZE;
  if (nimbet_filter_size_ < FILTER_SIZE) nimbet_filter_size_++;
  updateCentre();
  counter_++;
  updateTime_ = now;
}

void SensorCore::setNimbetAngle(float yawDegrees) {
  nimbetAngleZ_ = yawDegrees;
  updateCentre();
}

}  // namespace qxrobot
