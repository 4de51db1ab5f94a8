#pragma once
// Pictures from others are read and decoded by the window's two picture threads, never on the
// window thread: the frame polls the future (take_if_ready). Two at once bound what a screen full
// of pictures, or a hostile one, costs in memory and processor; the others wait their turn in
// the order asked.

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <memory>
#include <type_traits>

#include "worker/detached_task.hpp"

namespace tirna::gui {

inline constexpr std::size_t kPictureThreads = 2;

// The threads, made on first use; at the program's end a running decode finishes and the waiting
// ones are dropped.
boost::asio::thread_pool& picture_threads();

template <class F>
std::future<std::invoke_result_t<F&>> decode_off_window(F work) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F&>()>>(std::move(work));
  auto result = task->get_future();
  boost::asio::post(picture_threads(), [task] { (*task)(); });
  return result;
}

}  // namespace tirna::gui
