#pragma once

// The seven handler kinds. Each is made afresh for one dispatch and chooses its
// behaviour by the name of the command it was started for.

#include "nimbara-cli-sdk/common/cli/app.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace kelvane::commands {

class Handler {
 public:
  Handler(nbsdk::terminal::UI& ui, nbsdk::plugin::PluginContext& context)
      : ui_(ui), context_(context) {}
  virtual ~Handler() = default;
  virtual void Run(const nbsdk::cli::Context& c) = 0;

 protected:
  nbsdk::terminal::UI& ui_;
  nbsdk::plugin::PluginContext& context_;
};

// init
class Init final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// api, credentials-set, credentials-unset
class Auth final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// cluster-create, cluster-config, cluster-config-rm, cluster-get, clusters, cluster-rm, cluster-subnet-add
class Cluster final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// worker-add, workers, worker-get, worker-reboot, worker-reload, worker-rm
class Worker final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// cluster-service-bind, datacenters, machine-types, vlans, subnets
class Resource final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// cluster-token: the Kubernetes CLI's credential (exec_credential.h)
class ClusterToken final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

// webhook-create
class Event final : public Handler {
 public:
  using Handler::Handler;
  void Run(const nbsdk::cli::Context& c) override;
};

}  // namespace kelvane::commands
