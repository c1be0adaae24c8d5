// The process entry: the command line of the card record service.
#include <unistd.h>

#include <cstdio>

#include "internal/app/app.h"
#include "internal/app/swagger/swagger.h"
#include "platform/cli/app.h"
#include "service/logger/logger.h"

namespace {

const char kVersion[] = "v3.0.11";

}  // namespace

int main(int argc, char** argv) {
  app::swagger::Register();
  service::logger::SetVersion(kVersion);
  platform::Context ctx = service::logger::NewTagContext(platform::Context(), "__main__");

  platform::cli::App cli;
  cli.Name = "pumtra";
  cli.Usage = "OstrelPumtra接口";
  cli.Version = kVersion;
  cli.Flags = {
      {.Name = "conf", .Aliases = {"c"}, .Usage = "配置文件(.json,.yaml,.toml)", .Required = true}};
  cli.Action = [&ctx](const platform::cli::Context& c) {
    return app::Run(ctx, {app::SetConfigFile(c.String("conf")), app::SetVersion(kVersion)});
  };
  if (platform::Error err = cli.Run(argc, argv)) {
    service::logger::WithContext(ctx).Errorf("%s", err->Text());
  }
  // Threads of a failed start (signal listener, log purge) may still run:
  // end without static destructors.
  std::fflush(nullptr);
  _exit(0);
}
