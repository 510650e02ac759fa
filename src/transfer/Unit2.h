#pragma once

#include "transfer/WorkerView.h"

// The download worker: receives a sheet from the device into the window's grid.
class Tarea : public velmor::TransferThread<velmor::RunDownload> {
public:
    using TransferThread::TransferThread;
};
