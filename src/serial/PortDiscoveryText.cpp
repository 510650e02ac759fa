#include "serial/PortDiscovery.h"

namespace velmor {

namespace {

struct StateWords {
    const char *mark;
    const char *text;
};

// Only Linux denies a port by its owner and mode: Windows keeps none on a port, and its list
// never says permission denied.
StateWords WordsFor(PortState state) {
    switch (state) {
    case PortState::Usable:
        return {"", "usable"};
    case PortState::UsableUnlessHeldByOthers:
        return {"", "usable unless another user's program holds it"};
    case PortState::InUse:
        return {"in use", "in use"};
    case PortState::PermissionDenied:
        break;
    }
    return {"permission denied", "permission denied (the user must be in the dialout group)"};
}

} // namespace

std::string SerialPortInfo::DisplayName() const {
    return product.empty() ? Description() : product;
}

std::string PortStateMark(PortState state) {
    return WordsFor(state).mark;
}

std::string PortStateText(PortState state) {
    return WordsFor(state).text;
}

} // namespace velmor
