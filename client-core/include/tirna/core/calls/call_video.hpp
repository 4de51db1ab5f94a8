#pragma once
// How a call's own video is encoded.

namespace tirna::core::calls {

struct CallVideoSettings {
  // Off only where a test must see that a key frame came because the far side asked for it.
  bool periodic_key_frames = true;
};

}  // namespace tirna::core::calls
