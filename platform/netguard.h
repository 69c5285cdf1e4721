#pragma once
// Network guard: while SLATE_TEST_LOOPBACK_ONLY=1 is set (every test run sets it), the socket
// layer refuses any destination outside 127.0.0.0/8 and ::1. Every sender and connector checks
// its destination here before it sends.

#include <QHostAddress>

namespace slate::net {

bool loopbackOnly();
// True when traffic to the address may be sent.
bool destinationAllowed(const QHostAddress &address);

} // namespace slate::net
