#include "shell/Unit3.h"

// The upload runs without waiting for the window; only its outcome is waited for, once the port
// is closed.
void Tarea2::Execute() {
    FreeOnTerminate = true;
    const velmor::TransferOutcome outcome =
        velmor::RunUpload(job_.port, sheet_, *job_.observer, {StopToken(), job_.halt}, job_.Layer());
    Synchronize([&] { job_.finished(outcome); });
}
