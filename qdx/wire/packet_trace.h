// One line describing a packet for the trace and the packet log: opcode name, sequence
// number, length and a short summary of the body. Texts are quoted with control
// characters escaped; key material, moduli and record data are given by size or id
// only, and the password of a login request is always shown as "******".
#pragma once

#include <string>

#include "qdx/wire/packet_parse.h"

// The direction picks the body layout: requests go to the server, answers to the client.
enum qdx_direction { QDX_TO_SERVER, QDX_TO_CLIENT };

// "QDX_LOGIN seq=3 length=27 level 1, login \"dtest\\n******\""; a body that does not
// read ends with "malformed body".
std::string qdx_trace_packet(QDXPacketBytes packet, qdx_direction direction);
