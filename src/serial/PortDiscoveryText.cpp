#include "serial/PortDiscovery.h"

namespace velmor {

std::string SerialPortInfo::DisplayName() const {
    return product.empty() ? Description() : product;
}

std::string PortStateMark(PortState state) {
    switch (state) {
    case PortState::InUse:
        return "in use";
    case PortState::PermissionDenied:
        return "permission denied";
    case PortState::Usable:
    case PortState::UsableUnlessHeldByOthers:
        break;
    }
    return {};
}

// Only Linux denies a port by its owner and mode: Windows keeps none on a port, and its list
// never says permission denied.
std::string PortStateText(PortState state) {
    switch (state) {
    case PortState::Usable:
        return "usable";
    case PortState::UsableUnlessHeldByOthers:
        return "usable unless another user's program holds it";
    case PortState::PermissionDenied:
        return PortStateMark(state) + " (the user must be in the dialout group)";
    case PortState::InUse:
        break;
    }
    return PortStateMark(state);
}

} // namespace velmor
