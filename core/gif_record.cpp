#include "gif_record.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "palette.h"

namespace {


int write_to_file(GifFileType* gif, const GifByteType* bytes, int length) {
    GifRecording& rec = *static_cast<GifRecording*>(gif->UserData);
    const size_t written = std::fwrite(bytes, 1, size_t(length), rec.out.file);
    if (written != size_t(length) && !rec.write_failed) {
        rec.write_failed = true;
        rec.write_errno = errno ? errno : EIO;
    }
    return int(written);
}

void fill_colours(GifColorType* colours, const uint8_t (&palette)[256][3]) {
    for (int i = 0; i < 256; ++i)
        colours[i] = GifColorType{widen_dac_component(palette[i][0]), widen_dac_component(palette[i][1]), widen_dac_component(palette[i][2])};
}

bool same_palette(const uint8_t (&a)[256][3], const uint8_t (&b)[256][3]) {
    return std::memcmp(a, b, sizeof a) == 0;
}

// The screen descriptor with the global palette, and the loop for ever.
bool write_header(GifRecording& rec) {
    GifColorType colours[256];
    fill_colours(colours, rec.global_palette);
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) return false;
    EGifSetGifVersion(rec.gif, true);
    bool ok = EGifPutScreenDesc(rec.gif, screen_width, screen_height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    static const char netscape[] = "NETSCAPE2.0";
    const uint8_t loop_forever[3] = {1, 0, 0};  // sub-block 1: the loop count, 0 = for ever
    ok = ok && EGifPutExtensionLeader(rec.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(rec.gif, 11, netscape) == GIF_OK &&
         EGifPutExtensionBlock(rec.gif, 3, loop_forever) == GIF_OK &&
         EGifPutExtensionTrailer(rec.gif) == GIF_OK;
    return ok;
}

// The rectangle where `a` and `b` differ; false when they are the same.
bool changed_rectangle(const uint8_t* a, const uint8_t* b, int& left, int& top, int& width, int& height) {
    int first = -1, last = -1;
    for (int y = 0; y < screen_height; ++y)
        if (std::memcmp(a + y * screen_width, b + y * screen_width, screen_width) != 0) {
            if (first < 0) first = y;
            last = y;
        }
    if (first < 0) return false;
    int lo = screen_width, hi = -1;
    for (int y = first; y <= last; ++y) {
        const uint8_t* ra = a + y * screen_width;
        const uint8_t* rb = b + y * screen_width;
        int x = 0;
        while (x < lo && ra[x] == rb[x]) ++x;
        if (x < lo && ra[x] != rb[x]) lo = x;
        x = screen_width - 1;
        while (x > hi && ra[x] == rb[x]) --x;
        if (x > hi) hi = x;
    }
    left = lo;
    top = first;
    width = hi - lo + 1;
    height = last - first + 1;
    return true;
}

// Writes the frame held back, shown for `delay` hundredths of a second.
bool write_held_frame(GifRecording& rec, int64_t delay) {
    // A palette change recolours every pixel on the screen, so the frame
    // after one is stored whole. A frame needs a palette of its own while the
    // DAC differs from the global palette.
    const bool palette_changed = !same_palette(rec.held_palette, rec.shown_palette);
    const bool own_palette = !same_palette(rec.held_palette, rec.global_palette);
    const bool whole = palette_changed || rec.frames_held == 1;  // the first frame is stored whole
    int left = 0, top = 0, width = screen_width, height = screen_height;
    if (!whole && !changed_rectangle(rec.held, rec.shown, left, top, width, height)) {
        width = height = 1;  // nothing changed: one pixel, as it was, to keep the frame's time
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // later frames are drawn over this one
    control.DelayTime = int(delay > 65535 ? 65535 : delay);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(rec.gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return false;

    // giflib copies a frame's own palette (an allocation), and forgets the
    // copy when the next frame has none: free it here rather than leak it.
    if (rec.gif->Image.ColorMap) {
        GifFreeMapObject(rec.gif->Image.ColorMap);
        rec.gif->Image.ColorMap = nullptr;
    }
    ColorMapObject* map = nullptr;
    if (own_palette) {
        GifColorType colours[256];
        fill_colours(colours, rec.held_palette);
        map = GifMakeMapObject(256, colours);
        if (!map) return false;
    }
    bool ok = EGifPutImageDesc(rec.gif, left, top, width, height, false, map) == GIF_OK;
    if (map) GifFreeMapObject(map);
    for (int y = top; ok && y < top + height; ++y)
        ok = EGifPutLine(rec.gif, rec.held + y * screen_width + left, width) == GIF_OK;

    std::memcpy(rec.shown, rec.held, sizeof rec.shown);
    std::memcpy(rec.shown_palette, rec.held_palette, sizeof rec.shown_palette);
    return ok && !rec.write_failed;
}

// The delay of a frame from `start` to `start + span` frames into the
// recording: the difference of the two running totals, each rounded down.
int64_t delay_of(const GifRecording& rec, int64_t start, int64_t span) {
    return (start + span) * 100 / rec.pace_fps - start * 100 / rec.pace_fps;
}

void close_gif(GifRecording& rec) {
    if (!rec.gif) return;
    if (rec.gif->Image.ColorMap) {
        GifFreeMapObject(rec.gif->Image.ColorMap);
        rec.gif->Image.ColorMap = nullptr;
    }
    int error;
    if (EGifCloseFile(rec.gif, &error) != GIF_OK) rec.write_failed = true;
    rec.gif = nullptr;
}

}  // namespace

bool gif_record_open(GifRecording& rec, const char* path, int pace_fps, std::string& error) {
    if (!open_output(rec.out, path, error)) return false;
    rec.pace_fps = pace_fps > 0 ? pace_fps : 70;
    rec.frames_held = 0;
    rec.write_failed = false;
    rec.write_errno = 0;
    int gif_error = 0;
    rec.gif = EGifOpen(&rec, write_to_file, &gif_error);
    if (!rec.gif) {
        discard_output(rec.out);
        error = std::string("cannot write \"") + path + "\": " + GifErrorString(gif_error);
        return false;
    }
    return true;
}

void gif_record_start(GifRecording& rec, const Machine& m) {
    if (!rec.gif) return;
    std::memcpy(rec.global_palette, m.dac.rgb, sizeof rec.global_palette);
    std::memcpy(rec.shown_palette, m.dac.rgb, sizeof rec.shown_palette);
    if (!write_header(rec)) rec.write_failed = true;
}

void gif_record_frame(GifRecording& rec, const Machine& m, int32_t frame) {
    if (!rec.gif) return;
    if (rec.frames_held > 0) {
        const int64_t span = int64_t(frame) - rec.held_frame;
        if (!write_held_frame(rec, delay_of(rec, rec.span_start, span))) rec.write_failed = true;
        rec.span_start += span;
    } else {
        rec.span_start = 0;
    }
    std::memcpy(rec.held, m.screen, sizeof rec.held);
    std::memcpy(rec.held_palette, m.dac.rgb, sizeof rec.held_palette);
    rec.held_frame = frame;
    ++rec.frames_held;
}

bool gif_record_finish(GifRecording& rec, int32_t last_frame, std::string& error) {
    if (!rec.gif) {
        discard_output(rec.out);
        return false;
    }
    bool ok = rec.frames_held > 0 && !rec.write_failed;
    if (ok) {
        const int64_t span = int64_t(last_frame) + 1 - rec.held_frame;
        ok = write_held_frame(rec, delay_of(rec, rec.span_start, span > 0 ? span : 1));
    }
    close_gif(rec);
    if (!ok || rec.write_failed) {
        if (rec.frames_held > 0) error = output_error(rec.out, rec.write_failed ? rec.write_errno : EIO);
        discard_output(rec.out);
        return false;
    }
    return finish_output(rec.out, error);
}

void gif_record_discard(GifRecording& rec) {
    close_gif(rec);
    discard_output(rec.out);
}
