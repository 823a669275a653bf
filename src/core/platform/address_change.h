#pragma once

// The machine's addresses and their changes, from the IP helper. Windows only
// (address_change_windows.cpp).

#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/usable_addresses.h"

namespace orvane::platform {

// The addresses of the interfaces that are up, without loopback and link-local ones.
Result<UsableAddresses> ReadUsableAddresses();

// Calls `changed` on a thread of the system's each time a unicast address is added, changed or
// removed, until this object ends; the end waits for a call under way.
class AddressChangeSubscription {
public:
    AddressChangeSubscription(const AddressChangeSubscription&) = delete;
    AddressChangeSubscription& operator=(const AddressChangeSubscription&) = delete;
    ~AddressChangeSubscription();

    static Result<std::unique_ptr<AddressChangeSubscription>> Start(std::function<void()> changed);

private:
    explicit AddressChangeSubscription(std::function<void()> changed) : m_changed(std::move(changed)) {}
    std::function<void()> m_changed;
    void* m_handle = nullptr;
};

}  // namespace orvane::platform
