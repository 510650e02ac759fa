#pragma once

#include "serial/CommLayer.h"
#include "transfer/Transfer.h"

#include <functional>
#include <memory>
#include <stop_token>

// What a worker is handed: the port, where its events go, the layer to reach the port through
// (the system's, or a trace over it), the window's halt (the window is closing), and what to do
// on the window's thread with the outcome at the end.
struct TransferJob {
    velmor::TransferPort port;
    std::shared_ptr<velmor::TransferObserver> observer;
    std::unique_ptr<velmor::CommLayer> layer;
    std::stop_token halt;
    std::function<void(const velmor::TransferOutcome &)> finished;

    velmor::CommLayer &Layer() const { return layer ? *layer : velmor::SystemCommLayer(); }
};
