/*
 * Writes each key as FRAME:KEY when it leaves the buffer, taking the frame from the slot it was
 * noted in on entry, so both calls must name the same slot.
 */
#include "key_log.h"

#include "options.h"

void key_log_entered(KeyLog& log, int slot) { log.entered[slot] = log.frame; }

void key_log_taken(KeyLog& log, int slot, KeyPress key) {
    if (!log.file) return;
    char name[16];
    format_script_key(key, name);
    std::fprintf(log.file, "%s%d:%s", log.any_written ? "," : "", log.entered[slot], name);
    log.any_written = true;
}

void key_log_finish(KeyLog& log, const KeyBuffer& keyboard) {
    if (!log.file) return;
    // Starts at the head and wraps round, so the oldest key comes first.
    for (int i = 0; i < keyboard.count; ++i) {
        const int slot = (keyboard.head + i) % key_buffer_size;
        key_log_taken(log, slot, keyboard.keys[slot]);
    }
    std::fputc('\n', log.file);
}
