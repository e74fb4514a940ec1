/*
 * Turns a binary IPv4 or IPv6 address into text through inet_ntop, refusing other families, null
 * pointers and an empty buffer beforehand.
 */
#include "nethelpers.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <climits>

const char* AddressToText(int family, const void* src, char* dst, size_t size) {
  if ((family != AF_INET && family != AF_INET6) || !src || !dst || size == 0) return nullptr;
  const socklen_t len = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<socklen_t>(size);
  return inet_ntop(family, src, dst, len);
}

bool IsIPv6Available() { return true; }
