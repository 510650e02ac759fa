#pragma once

#include "sheet/Sheet.h"
#include "shell/TransferJob.h"
#include "toolkit/TThread.h"

// The upload worker: sends the sheet the window had at the click. Terminate (Cancel, Escape) ends
// it after the cell under way and its pause.
class Tarea2 : public velmor::TThread {
public:
    Tarea2(TransferJob job, velmor::Sheet sheet) : job_(std::move(job)), sheet_(std::move(sheet)) {}

protected:
    void Execute() override;

private:
    TransferJob job_;
    const velmor::Sheet sheet_;
};
