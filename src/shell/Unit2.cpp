#include "shell/Unit2.h"

// The download runs without waiting for the window; only its outcome is waited for, once the port
// is closed.
void Tarea::Execute() {
    FreeOnTerminate = true;
    const velmor::TransferOutcome outcome =
        velmor::RunDownload(job_.port, *job_.observer, {StopToken(), job_.halt}, job_.Layer());
    Synchronize([&] { job_.finished(outcome); });
}
