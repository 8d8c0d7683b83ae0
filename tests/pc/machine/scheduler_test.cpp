#include "pc/machine/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

TEST(SchedulerTest, EventsFireInTimeOrderThenInSchedulingOrder) {
  Scheduler s;
  std::vector<int> order;
  s.At(30, [&] { order.push_back(3); });
  s.At(10, [&] { order.push_back(1); });
  s.At(10, [&] { order.push_back(2); });
  s.Advance(100);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.Now(), 100u);
}

TEST(SchedulerTest, AnEventRunsAtItsOwnTimeEvenWhenScheduledByAnother) {
  Scheduler s;
  std::vector<Micros> at;
  s.At(10, [&] {
    at.push_back(s.Now());
    s.In(5, [&] { at.push_back(s.Now()); });
  });
  s.Advance(50);
  EXPECT_EQ(at, (std::vector<Micros>{10, 15}));
}

TEST(SchedulerTest, CancelledEventNeverFires) {
  Scheduler s;
  bool fired = false;
  auto id = s.In(10, [&] { fired = true; });
  s.Cancel(id);
  s.Cancel(id);
  s.Advance(20);
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace pc
