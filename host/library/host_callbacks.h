// SPDX-License-Identifier: BSD-2-Clause
// The host's side of the callback table: planes of exactly the documented size with guard bytes
// behind them, every callback checked against the header's promises, nothing thrown back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/library/picture.h"
#include "zorbit/codec_plugin.h"

namespace zorbit::host {

// The format the plug-in announced with set_video_format.
struct VideoFormat {
    int width = 0;
    int height = 0;
    double sample_aspect_ratio = 0.0;
};

// One callback as the plug-in made it, with its arguments.
struct CallbackCall {
    enum class Kind { SetVideoFormat, GetOutputPlanes, OutputWritten, OutputPlanes };
    Kind kind;
    int32_t width = 0, height = 0, always_one = 0;
    double sample_aspect_ratio = 0;
    int32_t luma_stride = 0, chroma_stride = 0;
    uint64_t timestamp = 0;
};

// Implements HostCallbacks_t for one decoder instance. The callbacks find this object through
// the decode call in progress on their thread, never through the handle, so the handle may be
// any value: it is checked instead. Not copyable or movable: the plug-in keeps the table's
// address.
class CallbackHost {
  public:
    enum class Mode {
        // Planes refilled with the guard value for every picture, so unwritten samples show;
        // every picture handed to the sink; timestamps checked against the packets given.
        Checking,
        // As Checking, but the planes are made once per format and reused: what a host that
        // only passes the pictures on pays, and no more. The guards behind the planes are
        // still checked.
        Plain,
        // Planes made once per format and reused, pictures only counted: a host as cheap as a
        // host can be, for measuring the plug-in. Order, guards and handles are still checked.
        Counting,
    };
    struct Options {
        Mode mode = Mode::Checking;
        bool log_calls = false;  // keep calls() for tests that look at the arguments
    };
    // A delivered picture at the announced size, with the packet's timestamp, where it lies: in
    // the plug-in's planes or the host's, valid during the call only. Not called in Counting
    // mode, nor while an error waits for take_error().
    using PictureSink = std::function<void(const PictureView& picture, bool by_reference)>;

    explicit CallbackHost(Options options);
    CallbackHost() : CallbackHost(Options{}) {}
    CallbackHost(const CallbackHost&) = delete;
    CallbackHost& operator=(const CallbackHost&) = delete;

    const HostCallbacks_t* callbacks() const { return &callbacks_; }
    void* handle() const { return handle_; }
    // The handle to give `create` and to expect back in every callback; this object by default.
    void set_handle(void* handle) { handle_ = handle; }
    void set_picture_sink(PictureSink sink) { sink_ = std::move(sink); }
    // What get_output_planes answers: false makes the plug-in drop the picture.
    void set_planes_answer(bool answer) { planes_answer_ = answer; }

    // Brackets one decode call made by hand: the packet's timestamp counts as given, and the
    // callbacks it makes are expected inside, at most one picture of them.
    class DecodeScope {
      public:
        DecodeScope(CallbackHost& host, uint64_t timestamp);
        ~DecodeScope();
        DecodeScope(const DecodeScope&) = delete;
        DecodeScope& operator=(const DecodeScope&) = delete;

      private:
        CallbackHost& host_;
        CallbackHost* previous_;
    };
    // The plug-in's decode inside a DecodeScope; returns what decode returned.
    uint32_t decode(const CodecPlugin_t& plugin, DecoderInstance_t* instance,
                    const uint64_t* timestamp, const uint8_t* data, uint32_t length);

    const std::optional<VideoFormat>& format() const { return format_; }
    int format_announcements() const { return format_announcements_; }
    uint64_t pictures_by_reference() const { return by_reference_; }
    uint64_t pictures_converted() const { return converted_; }
    uint64_t pictures_delivered() const { return by_reference_ + converted_; }
    // Pictures delivered by the decode call in progress or the last one.
    int pictures_in_last_decode() const { return pictures_in_decode_; }

    // Each broken promise of the header, in words: empty from a sound plug-in.
    const std::vector<std::string>& violations() const { return violations_; }
    // With Options::log_calls, every callback in order.
    const std::vector<CallbackCall>& calls() const { return calls_; }
    int count(CallbackCall::Kind kind) const;

    // The first exception a callback caught since the last call, or null. Its picture was
    // dropped and the decode call finished.
    std::exception_ptr take_error() { return std::exchange(error_, nullptr); }

    // Callbacks that came outside any decode call of a CallbackHost on their thread, so that
    // none could be told; a sound plug-in makes none.
    static uint64_t stray_callbacks();

  private:
    static int32_t on_set_video_format(void* handle, int32_t width, int32_t height,
                                       int32_t always_one, double sample_aspect_ratio);
    static int32_t on_get_output_planes(void* handle, uint8_t** y, uint8_t** u, uint8_t** v);
    static int32_t on_output_written(void* handle, uint64_t timestamp);
    static int32_t on_output_planes(void* handle, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                                    uint64_t timestamp);
    // The host of the decode call in progress, with `handle` checked; null outside one.
    static CallbackHost* current(void* handle);
    // Runs one callback's body; an exception drops the picture and is kept for take_error().
    template <typename Body>
    int32_t guarded(Body body) noexcept;

    void violation(std::string what);
    void log(const CallbackCall& call);
    bool announced(const char* callback);
    void check_timestamp(uint64_t timestamp);
    void count_picture(bool by_reference);
    void make_planes();
    void check_guards();

    Options options_;
    HostCallbacks_t callbacks_{};
    void* handle_;
    PictureSink sink_;
    bool planes_answer_ = true;

    std::optional<VideoFormat> format_;
    int format_announcements_ = 0;
    ConvertedPlanes layout_;
    std::vector<uint8_t> planes_[3];  // each the documented size plus the guard bytes
    bool planes_out_ = false;

    int pictures_in_decode_ = 0;
    std::vector<uint64_t> given_timestamps_;  // Checking mode only
    uint64_t by_reference_ = 0;
    uint64_t converted_ = 0;
    std::vector<std::string> violations_;
    std::vector<CallbackCall> calls_;
    std::exception_ptr error_;
};

}  // namespace zorbit::host
