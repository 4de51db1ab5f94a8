/*
 * Holds the shared pool in a function-local static, built once even when first calls coincide.
 */
#include "worker/picture_workers.hpp"

namespace tirna::gui {

boost::asio::thread_pool& picture_threads() {
  static boost::asio::thread_pool threads(kPictureThreads);
  return threads;
}

}  // namespace tirna::gui
