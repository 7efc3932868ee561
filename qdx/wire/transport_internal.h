// Pieces shared by the connecting side, the listening side and the connection thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "qdx/wire/transport.h"

// The error of a socket: its pending error, else last_errno, else 253; socket errors are
// passed as 10000 + the system's number.
int qdx_socket_error(int sock, int last_errno);

// The transport's code for a failed getaddrinfo (its result and the errno beside it).
int qdx_lookup_error(int gai_result, int saved_errno);

// A dotted IPv4 address as it is, else the first IPv4 address of the name. 0 or the
// lookup's error code.
int qdx_resolve_ipv4(const char* host, in_addr* address);

// A record with its queues, events and the all-zero key; null when memory runs out. When
// a queue or an event cannot be made the record comes back ended, with its error set.
tagQDXSOCKSTRUCT* qdx_record_create(const qdx_transport_settings* settings);

// Frees the record with every packet it still holds; its thread must have ended.
void qdx_record_free(tagQDXSOCKSTRUCT* record);

// Takes over the connected socket and starts the connection thread. 0, or the error with
// which the record has ended (the socket then closed).
int qdx_start_connection(tagQDXSOCKSTRUCT* record, int sock);

// Ends the connection from the inside: records the error (253 for 0), clears the active
// bit and closes the socket.
void qdx_end_connection(tagQDXSOCKSTRUCT* record, int error);

// Marks the record ended without a connection.
void qdx_fail_record(tagQDXSOCKSTRUCT* record, int error);

// Wakes whoever waits on the record's state (qdx_flush, qdx_close, qdx_wait_ended).
void qdx_notify_state(tagQDXSOCKSTRUCT* record);

// The steady clock of the idle rules, in milliseconds.
int64_t qdx_record_now_ms(const tagQDXSOCKSTRUCT* record);

void qdx_event_signal(int fd);
void qdx_event_reset(int fd);

// The connection thread's body; arg is the record.
void* qdx_connection_thread(void* arg);
