// Qt's pool threads, which convert a large picture, end as soon as the
// conversion is done instead of idling into the program's exit.
#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>

#include "idle_pool_threads.h"
#include "process_figures.h"
#include "wait.h"

namespace qvg {
namespace {

// Qt names its pool's threads so.
int pooled_threads() {
  int count = 0;
  for (const std::uint64_t id : testing::listed_threads()) {
    if (testing::thread_name(id) == "Thread (pooled)") ++count;
  }
  return count;
}

TEST(IdlePoolThreads, EndOnceAPictureIsConverted) {
#ifndef __linux__
  GTEST_SKIP() << "needs the threads' names, which only Linux tells";
#endif
  // As large as the drop zone at twice the density: Qt converts it on
  // several of its pool's threads.
  QImage picture(1800, 420, QImage::Format_ARGB32);
  picture.fill(qRgba(200, 40, 60, 128));

  // Qt's default: the threads stay after the conversion.
  QThreadPool::globalInstance()->setExpiryTimeout(30'000);
  ASSERT_FALSE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied).isNull());
  ASSERT_GT(pooled_threads(), 0) << "Qt converted the picture without its pool";

  end_idle_pool_threads_at_once();
  ASSERT_FALSE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied).isNull());
  // An idle thread would stay 30 s; the wait gives up after 10.
  EXPECT_TRUE(testing::wait_until([] { return pooled_threads() == 0; }));
}

}  // namespace
}  // namespace qvg
