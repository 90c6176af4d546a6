// The decoder on a thread of its own, a few blocks ahead of the output that
// takes its samples on the calling thread: an encoder's work and the
// decoder's overlap on two cores.
#pragma once

#include "decode/decoder.h"

namespace sorvane {

// As decoder.decode(into, progress), with `into` called on this thread.
// Where no thread can be started, the same in turn.
decode::Status decodeAhead(decode::OmaDecoder& decoder, decode::PcmSink& into, const decode::Progress& progress);

}  // namespace sorvane
