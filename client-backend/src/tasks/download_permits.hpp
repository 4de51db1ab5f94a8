#pragma once
// The two permits that downloads share: at most two run at once, the others wait without
// blocking a thread.

#include <memory>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

class DownloadPermits : public std::enable_shared_from_this<DownloadPermits> {
 public:
  static constexpr int kPermits = 2;

  // Gives its permit back when dropped.
  class Permit {
   public:
    explicit Permit(std::shared_ptr<DownloadPermits> owner) : owner_(std::move(owner)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (owner_) owner_->tokens_.first.send(Token{});
    }

   private:
    std::shared_ptr<DownloadPermits> owner_;
  };

  DownloadPermits() {
    for (int i = 0; i < kPermits; ++i) tokens_.first.send(Token{});
  }

  // Waits until a permit is free.
  platform::async::Task<Permit> take() {
    auto receiving = tokens_.second.receive();
    (void)co_await std::move(receiving);
    co_return Permit(shared_from_this());
  }

 private:
  struct Token {};
  std::pair<platform::async::Sender<Token>, platform::async::Receiver<Token>> tokens_ =
      platform::async::make_channel<Token>();
};

}  // namespace tirna::backend
