// Address changes from the IP helper: one notice per unicast address added, changed or removed,
// which covers an interface coming up only once it has an address to use.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <string>

#include "platform/address_change.h"
#include "platform/error_text.h"

namespace orvane::platform {
namespace {

// Accepts only IPv4 and IPv6 addresses, which Text relies on: it treats whatever is not IPv4 as
// IPv6.
bool Usable(const SOCKADDR* address) {
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const SOCKADDR_IN*>(address);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        return bytes[0] != 127 && !(bytes[0] == 169 && bytes[1] == 254);
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const SOCKADDR_IN6*>(address);
        return !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) && !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
    }
    return false;
}

std::string Text(const SOCKET_ADDRESS& address) {
    // INET6_ADDRSTRLEN has room for the longest text of either family, with its terminator.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address.lpSockaddr->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const SOCKADDR_IN*>(address.lpSockaddr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const SOCKADDR_IN6*>(address.lpSockaddr)->sin6_addr);
    inet_ntop(address.lpSockaddr->sa_family, raw, text, sizeof text);
    return text;
}

// Runs on a system thread. `context` is the subscription's m_changed, which must therefore stay
// alive and in place until the notification is cancelled.
void CALLBACK OnAddressChange(void* context, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
    (*static_cast<std::function<void()>*>(context))();
}

}  // namespace

Result<UsableAddresses> ReadUsableAddresses() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::string buffer(16 * 1024, '\0');
    ULONG size = static_cast<ULONG>(buffer.size());
    // Starts as an overflow so that the loop is entered the first time.
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in `size`, and the next pass grows the buffer
    // to it: with 20000 bytes needed, the first try at 16384 fails and the second has 20000.
    // Adapters may appear in between, so a third try is allowed.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    UsableAddresses addresses;
    // No addresses at all is a valid answer, an empty set, not an error.
    if (rc == ERROR_NO_DATA) return addresses;
    if (rc != ERROR_SUCCESS) return Fail(ErrorKind::Storage, "read the machine's addresses: " + ErrorText(rc));
    // The adapters form a linked list inside `buffer`, so the buffer must not be resized or freed
    // during the walk.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            // Not yet checked for duplicates on the network (tentative), or found to be one: not usable.
            const bool settled = unicast->DadState == IpDadStatePreferred || unicast->DadState == IpDadStateDeprecated;
            if (settled && Usable(unicast->Address.lpSockaddr)) addresses.insert(Text(unicast->Address));
        }
    }
    return addresses;
}

// Must not run inside `changed` itself: the cancel would wait for the very call it is in.
// m_changed is destroyed only after this body, so a last call still finds it.
AddressChangeSubscription::~AddressChangeSubscription() {
    // Returns once no call is under way, and none comes after.
    CancelMibChangeNotify2(m_handle);
}

Result<std::unique_ptr<AddressChangeSubscription>> AddressChangeSubscription::Start(std::function<void()> changed) {
    // The object lives on the heap, so the address of m_changed stays the same when the pointer is
    // moved to the caller.
    std::unique_ptr<AddressChangeSubscription> subscription(new AddressChangeSubscription(std::move(changed)));
    HANDLE handle = nullptr;
    // FALSE asks for no initial notice, so `changed` runs only on later changes. It may run before
    // m_handle is stored below, which is harmless as the callback does not use the handle.
    const DWORD rc = NotifyUnicastIpAddressChange(AF_UNSPEC, OnAddressChange, &subscription->m_changed, FALSE, &handle);
    if (rc != NO_ERROR) return Fail(ErrorKind::Storage, "follow the machine's addresses: " + ErrorText(rc));
    subscription->m_handle = handle;
    return subscription;
}

}  // namespace orvane::platform
