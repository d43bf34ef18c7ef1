// A demo is plain state and two steps: its start (everything up to the first
// frame: tables, data list, graphics mode, palette, the first seed row, the
// image header) and its frame (one frame up to the point where the exit test
// is decided). The run frame (run_frame.h) owns the loop around them: the
// scripted keys, the show, the count, the exit test and the report, so that
// no program, test or benchmark restates the order of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Machine;
struct FrameImage;

struct Demo {
    const char* name;       // the program and its module name: "vespera4", ...
    const char* data_list;  // the built-in data list
    size_t state_size;      // the demo's state: plain data, zero at the start
    // The start-up, with the frame image created and zero-filled.
    void (*start)(Machine& m, FrameImage& image, void* state);
    // One frame up to the show. True when the frame read the exit key.
    bool (*frame)(Machine& m, FrameImage& image, void* state);
    int16_t show_x, show_y;  // where the image goes on the screen
    // The exit test polls for a key once the frame is shown and counted
    // (vespera3 and vespera2: any key ends them). Otherwise the frame's own
    // key decides (vespera4: Esc).
    bool any_key_ends;
};

// The run allocates a demo's state on this boundary.
constexpr size_t demo_state_alignment = 64;

// Wraps a demo's typed steps for the Demo record.
template <class State, void (*Start)(Machine&, FrameImage&, State&), bool (*Frame)(Machine&, FrameImage&, State&)>
struct DemoSteps {
    static_assert(alignof(State) <= demo_state_alignment);
    static_assert(std::is_trivially_copyable_v<State>, "a demo's state is plain data, zero to begin with");
    static void start(Machine& m, FrameImage& image, void* state) { Start(m, image, *static_cast<State*>(state)); }
    static bool frame(Machine& m, FrameImage& image, void* state) { return Frame(m, image, *static_cast<State*>(state)); }
};
