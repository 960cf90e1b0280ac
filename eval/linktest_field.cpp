#include "linktest_field.h"

#include <cstdio>
#include <future>

#include "eval/link_metrics.h"
#include "linktest_interrupt.h"

namespace linktest {

struct LinktestField::Figures {
    Figures(eval::LinkTestEngine& e, const std::string& port)
        : engine(e), metrics(port, e.settings().role, eval::LinkClock::now()) {}
    eval::LinkTestEngine& engine;
    eval::LinkMetrics metrics;
};

LinktestField::LinktestField(const eval::FieldOptions& options, comm::PumpedMainThread& mainThread,
                             eval::LinkTestEngine& engine, const std::string& port)
    : options_(options),
      mainThread_(mainThread),
      figures_(std::make_shared<Figures>(engine, port)) {
    if (!options_.metrics)
        return;
    const MetricsEndpoint& endpoint = *options_.metrics;
    if (!eval::isLoopbackHost(endpoint.host))
        std::fprintf(stderr,
                     "kl550r-linktest: metrics on %s can be read from other machines; the "
                     "endpoint has no access control\n",
                     endpoint.host.c_str());
    engine.setObserver(&figures_->metrics);
    std::weak_ptr<Figures> weak = figures_;
    server_ = std::make_unique<MetricsServer>(
        endpoint, [&mainThread, weak]() -> std::optional<std::string> {
            auto text = std::make_shared<std::promise<std::string>>();
            auto future = text->get_future();
            mainThread.post([weak, text] {
                if (const auto figures = weak.lock())
                    text->set_value(
                        figures->metrics.render(figures->engine.report(), eval::LinkClock::now()));
            });
            if (future.wait_for(kRenderWait) != std::future_status::ready)
                return std::nullopt;
            try {
                return future.get();
            } catch (const std::future_error&) {
                return std::nullopt;  // the figures were gone before the task ran
            }
        });
}

LinktestField::~LinktestField() {
    server_.reset();  // no scrape runs past this point
    figures_->engine.setObserver(nullptr);
}

void LinktestField::deviceLost() {
    deviceLost_ = true;
    figures_->metrics.setDeviceState(eval::DeviceState::Lost);
}

void LinktestField::ended() {
    if (!options_.forever || !server_ || !deviceLost_)
        return;
    std::fprintf(stderr, "kl550r-linktest: still serving metrics until interrupted\n");
    while (interruptedBy() == 0)
        mainThread_.pumpFor(std::chrono::seconds(1));
}

}  // namespace linktest
