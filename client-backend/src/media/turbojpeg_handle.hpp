#pragma once
// A libjpeg-turbo handle that is destroyed with its owner.

#include <turbojpeg.h>

#include <memory>

namespace tirna::backend {

struct TurboJpegDestroy {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegDestroy>;

}  // namespace tirna::backend
