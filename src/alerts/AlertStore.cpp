#include "alerts/AlertStore.h"

namespace norvex {

const char *AlertDeliveryName(AlertDelivery d) {
    switch (d) {
    case AlertDelivery::Sent:
        return "sent";
    case AlertDelivery::GivenUp:
        return "given_up";
    case AlertDelivery::Pending:
        break;
    }
    return "pending";
}

AlertDelivery ParseAlertDelivery(std::string_view word) {
    if (word == "sent")
        return AlertDelivery::Sent;
    if (word == "given_up")
        return AlertDelivery::GivenUp;
    return AlertDelivery::Pending;
}

} // namespace norvex
