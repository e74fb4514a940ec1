#ifndef VUMO_SRVIP_H
#define VUMO_SRVIP_H
/*
 * Host names of the cloud's servers resolved through the cloud's own name
 * servers (QueryDns over UDP), an HTTP DNS service, and the system resolver
 * last. Host names, server addresses and ports are settings of the section
 * "vumooqtvideo" (DnsRpcHost0 the default name, DnsRpcHost1-4 the regional
 * names, DnsRpcAddr1-4 the built-in name servers, HttpDnsAddr, DnsRpcPort 993,
 * HttpDnsPort 80), empty by default: an empty one skips its step with a line.
 * Any thread; the resolver state is guarded by one lock.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the dotted address in out (size >= 16), 0 on failure. timeout_us
 * applies to each step anew. */
int vumosrvip_query(const char* name, uint32_t timeout_us, char* out, size_t size);
/* True when the name servers' host names are resolved (now or earlier). */
bool vumosrvip_dns(void);
/* True when the HTTP DNS service has given an address (now or earlier). */
bool vumosrvip_httpdns(void);

/* Reads an HTTP DNS answer of len bytes: true and the host-order address
 * when the status is 200, Content-Length and the body are there and the
 * address text (up to the first ";") is dotted IPv4 within the bytes. */
bool vumosrvip_parse_httpdns(const char* answer, size_t len, uint32_t* ip);

/* Tests: forget what was resolved and learned. */
void vumosrvip_reset(void);

#ifdef __cplusplus
}
#endif
#endif
