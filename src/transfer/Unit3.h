#pragma once

#include "transfer/WorkerView.h"

// The upload worker: sends the window's sheet to the device; Terminate ends it after a cell.
class Tarea2 : public velmor::TransferThread<velmor::RunUpload> {
public:
    using TransferThread::TransferThread;
};
