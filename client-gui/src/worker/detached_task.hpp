#pragma once
// Work the window thread must not wait for (decoding a picture, writing a file, asking the
// clipboard's owner), run on a thread of its own. The frame polls the future; dropping the future
// never waits, since the thread owns everything it works on.

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tirna::gui {

template <class F>
std::future<std::invoke_result_t<F&>> run_detached(F work) {
  std::packaged_task<std::invoke_result_t<F&>()> task(std::move(work));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  return result;
}

// The value once it is ready, without waiting; none while the work runs or when taken already.
template <class T>
std::optional<T> take_if_ready(std::future<T>& pending) {
  if (!pending.valid() || pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return pending.get();
}

}  // namespace tirna::gui
