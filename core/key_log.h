// The keys of a run, noted as they enter the keyboard buffer and written as a
// key script (--save-keys) that --keys reads back.
//
// A scripted key is put into the buffer just before its frame begins. A key
// typed live enters the buffer at a poll: in the fireworks demo during the
// frame, before anything else in that frame has looked at the buffer; in the
// banner and drift demos after the frame is counted, and the poll there is the
// only one of the frame. Either way the buffer holds the same keys at every
// poll if the key is put in before the frame that was begun last, so that is
// the frame a key is noted for. Keys that a closed window or an interrupt
// cleared from the buffer never reached a poll and are not written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine.h"

struct KeyLog {
    FILE* file = nullptr;  // the script being written
    int32_t frame = 1;     // the frame begun last (1 during start-up)
    int32_t entered[key_buffer_size] = {};  // per buffer slot: the frame its key is noted for
    bool any_written = false;
};

// key_buffer_push stored a key in buffer slot `slot`.
void key_log_entered(KeyLog& log, int slot);
// poll_key took the key in buffer slot `slot` (returned or dropped).
void key_log_taken(KeyLog& log, int slot, KeyPress key);
// The run is over: the keys still waiting are written too, and the line ended.
void key_log_finish(KeyLog& log, const KeyBuffer& keyboard);
