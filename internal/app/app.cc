#include "internal/app/app.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/app/config/config.h"
#include "internal/app/gin_engine.h"
#include "internal/app/oracle.h"
#include "platform/thread/start_thread.h"
#include "service/init/httpserver/httpserver.h"
#include "service/init/logger/logger.h"
#include "service/logger/logger.h"

namespace app {
namespace {

// A queue of signals with room for one, filled by a thread that waits for
// the subscribed signals; a signal that finds the place taken is dropped.
// The thread runs until the process ends, so a channel is never destroyed.
class SignalChannel {
 public:
  explicit SignalChannel(const sigset_t& set) : set_(set) {}

  // Starts the thread that waits for the signals.
  platform::Error Start() {
    std::thread listener;
    if (platform::Error err = platform::StartThread(
            "the signal listener", [this] { Listen(); }, &listener)) {
      return err;
    }
    listener.detach();
    return nullptr;
  }

  int Receive() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [this] { return pending_.has_value(); });
    int signo = *pending_;
    pending_.reset();
    return signo;
  }

 private:
  void Listen() {
    for (;;) {
      int signo = 0;
      if (sigwait(&set_, &signo) != 0) continue;
      std::lock_guard lock(mu_);
      if (!pending_) {
        pending_ = signo;
        ready_.notify_one();
      }
    }
  }

  sigset_t set_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<int> pending_;
};

const char* SignalName(int signo) {
  switch (signo) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGQUIT:
      return "quit";
  }
  return "signal";
}

}  // namespace

Option SetConfigFile(std::string path) {
  return [path = std::move(path)](options* o) { o->ConfigFile = path; };
}

Option SetVersion(std::string version) {
  return [version = std::move(version)](options* o) { o->Version = version; };
}

platform::Error BuildInjector(std::shared_ptr<Injector>* injector, CleanFunc* clean) {
  std::shared_ptr<platform::orm::Engine> database;
  std::function<void()> close_db;
  if (platform::Error err = InitOracle(&database, &close_db)) return err;

  auto pumtra_bll = std::make_unique<const bll::Pumtra>(*database, config::C().TableName);
  auto pumtra_api = std::make_unique<const api::Pumtra>(*pumtra_bll);
  auto pumtra_router = std::make_unique<router::Router>(*pumtra_api);
  std::shared_ptr<platform::web::Engine> engine = InitGinEngine(*pumtra_router);

  // Moving the owners leaves the objects, and the references between them, in place.
  *injector = std::make_shared<Injector>(Injector{.Database = std::move(database),
                                                  .PumtraBll = std::move(pumtra_bll),
                                                  .PumtraAPI = std::move(pumtra_api),
                                                  .Router = std::move(pumtra_router),
                                                  .Engine = std::move(engine)});
  *clean = [close_db] { close_db(); };
  return nullptr;
}

platform::Error InitLogger(CleanFunc* clean) {
  return service::init::logger::NewLogger(config::C().Log, clean);
}

platform::Error Init(const platform::Context& ctx, const std::vector<Option>& opts,
                     CleanFunc* clean) {
  options o;
  for (const Option& apply : opts) apply(&o);

  config::MustLoad({o.ConfigFile});
  config::PrintWithJSON();
  service::logger::WithContext(ctx).Infof("服务启动，运行模式：%s，版本号：%s，进程号：%d",
                                          config::C().RunMode, o.Version,
                                          static_cast<int64_t>(getpid()));

  CleanFunc logger_clean;
  if (platform::Error err = InitLogger(&logger_clean)) return err;

  std::shared_ptr<Injector> injector;
  CleanFunc injector_clean;
  if (platform::Error err = BuildInjector(&injector, &injector_clean)) return err;

  CleanFunc http_clean =
      service::init::httpserver::InitHTTPServer(ctx, config::C().HTTP, injector->Engine);
  // The clean-up function keeps the injector, and Run keeps the clean-up
  // function until the process ends.
  *clean = [injector, http_clean, injector_clean, logger_clean] {
    http_clean();
    injector_clean();
    logger_clean();
  };
  return nullptr;
}

platform::Error Run(const platform::Context& ctx, const std::vector<Option>& opts) {
  // Blocked before any thread starts, so that every later thread inherits the
  // mask and only the channel's listener takes these signals.
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&set, signo);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Outlives a failed start: a signal may still arrive while main logs the error.
  SignalChannel* signals = new SignalChannel(set);
  if (platform::Error err = signals->Start()) return err;

  CleanFunc clean;
  if (platform::Error err = Init(ctx, opts, &clean)) return err;

  for (;;) {
    int signo = signals->Receive();
    service::logger::WithContext(ctx).Infof("接收到信号[%s]", SignalName(signo));
    if (signo != SIGHUP) break;
  }
  clean();
  service::logger::WithContext(ctx).Infof("服务退出");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::fflush(nullptr);
  // Request threads may still be running: end without static destructors.
  _exit(0);
}

}  // namespace app
