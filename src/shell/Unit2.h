#pragma once

#include "shell/TransferJob.h"
#include "toolkit/TThread.h"

// The download worker: receives a sheet from the device; the window lays it into its grid as the
// events arrive. Terminate (Cancel, Escape) ends it at once.
class Tarea : public velmor::TThread {
public:
    explicit Tarea(TransferJob job) : job_(std::move(job)) {}

protected:
    void Execute() override;

private:
    TransferJob job_;
};
