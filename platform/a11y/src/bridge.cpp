#include "tirna/platform/a11y/bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "bus_check.hpp"
#include "kept_objects.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tree.hpp"

namespace tirna::platform::a11y {
namespace {

// Always queued on the bridge's loop: g_main_context_invoke would run it on the calling thread
// whenever that thread can take the context.
void run_on(GMainContext* context, GSourceFunc function, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, function, data, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

// ATK asks the toolkit for its root through one class for the whole process.
std::atomic<AtkObject*> current_root{nullptr};
std::atomic<bool> bridge_running{false};

AtkObject* get_root() { return current_root.load(); }
const gchar* toolkit_name() { return "Tirna"; }
const gchar* toolkit_version() { return "1"; }

void install_util() {
  static const bool installed = [] {
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = toolkit_name;
    util->get_toolkit_version = toolkit_version;
    return true;
  }();
  (void)installed;
}

}  // namespace

struct Handover {
  Tree tree;
  ui::AccessInput input;
};

struct Bridge::Impl {
  std::string app_name;
  // ATK's bridge works on GLib's default context (its own removals look there), which nothing
  // else in the program iterates: every other GLib user has a context of its own.
  GMainContext* context = g_main_context_ref(g_main_context_default());
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  // The window's thread's: the last tree handed over.
  std::optional<Handover> last;

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Handover> pending;  // waiting for the bridge's thread
  bool scheduled = false;       // a source to take it is on the loop
  bool joined = false;          // the bus was joined, or found missing
  bool serving = false;
  std::uint64_t handed = 0;     // trees handed over
  std::uint64_t applied = 0;    // trees on the bus

  std::atomic<bool> absent{false};  // no bus: frames are not even looked at
  std::optional<KeptObjects> objects;  // the bridge's thread's

  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    auto bus = find_accessibility_bus();
    if (bus) {
      install_util();
      objects.emplace();
      AtkObject* root = objects->root();
      g_free(root->name);
      root->name = g_strdup(app_name.c_str());
      current_root = root;
      if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) bus = common::fail(common::Error("atk_bridge_adaptor_init"));
    }
    if (!bus) {
      common::write_diagnostic("[a11y] шина специальных возможностей недоступна, окно ей не показано: " + bus.error().chain_text());
      current_root = nullptr;
      objects.reset();
    }
    {
      std::lock_guard lock(mutex);
      joined = true;
      serving = bus.has_value();
      absent = !serving;
    }
    changed.notify_all();
    if (bus) {
      take_pending();
      g_main_loop_run(loop);
      atk_bridge_adaptor_cleanup();
      current_root = nullptr;
      objects.reset();
    }
  }

  void take_pending() {
    std::optional<Handover> taken;
    {
      std::lock_guard lock(mutex);
      scheduled = false;
      taken = std::exchange(pending, std::nullopt);
    }
    if (taken) objects->apply(taken->tree, taken->input);
    {
      std::lock_guard lock(mutex);
      applied = handed - (pending ? 1 : 0);
    }
    changed.notify_all();
  }

  static gboolean on_pending(gpointer self) {
    static_cast<Impl*>(self)->take_pending();
    return G_SOURCE_REMOVE;
  }

  void hand_over(Handover handover) {
    std::lock_guard lock(mutex);
    if (joined && !serving) return;
    pending = std::move(handover);
    ++handed;
    if (scheduled || !joined) return;
    scheduled = true;
    run_on(context, on_pending, this);
  }
};

std::unique_ptr<Bridge> Bridge::start(std::string app_name) {
  if (bridge_running.exchange(true)) {
    common::write_diagnostic("[a11y] окно уже показано шине специальных возможностей");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->app_name = std::move(app_name);
  impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() {
  {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->joined; });
  }
  // Quitting through the loop's own context, after whatever was handed over.
  run_on(
      impl_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return gboolean(G_SOURCE_REMOVE);
      },
      impl_->loop);
  impl_->thread.join();
  bridge_running = false;
}

void Bridge::publish(const ui::AccessFrame& frame) {
  if (impl_->absent) return;
  Handover handover{build_tree(impl_->app_name, frame), frame.input};
  if (impl_->last && impl_->last->tree == handover.tree && impl_->last->input == handover.input) return;
  impl_->last = handover;
  impl_->hand_over(std::move(handover));
}

bool Bridge::settle() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->joined && (!impl_->serving || impl_->applied == impl_->handed); });
  return impl_->serving;
}

}  // namespace tirna::platform::a11y
