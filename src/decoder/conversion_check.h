// What the fast conversions share: libswscale's own output for a picture, laid out row by row, to
// prove a fast path against before it is used.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// Planes of YUV 4:2:0 at strides roomy enough for whatever libswscale writes past a row.
struct RoomyPlanes {
    RoomyPlanes(int width, int height);
    uint8_t* planes[3] = {};
    int strides[3] = {};
    int widths[3] = {}, rows[3] = {};
    std::vector<uint8_t> bytes;
    // The samples of the picture only, not what lies past its rows.
    bool same_picture(const RoomyPlanes& other) const noexcept;
};

// libswscale's conversion of `frame` at its own size into `to`, with the converter's flags.
bool libswscale_conversion(const AVFrame& frame, RoomyPlanes& to) noexcept;

struct PictureDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using Picture = std::unique_ptr<AVFrame, PictureDeleter>;

// An empty picture of `format` with buffers (and their padding); null when it cannot be made.
Picture new_picture(AVPixelFormat format, int width, int height) noexcept;

// A picture of `format` at width x height whose samples are spread over every value, from a
// seed, with av_frame_get_buffer's padding. Null when it cannot be made.
Picture check_picture(AVPixelFormat format, int width, int height, uint32_t seed) noexcept;

// What every fast conversion of the process shares, under one lock (hosts may decode on several
// threads): libswscale does not change while the process runs, so each read-back and each
// size's verdict is made once, not once per decoder instance.
std::mutex& proofs_mutex() noexcept;
// Changes with the test hook below: what was proven before it is thrown away.
uint64_t proofs_generation() noexcept;

// Verdicts of the size check, by format and size; a few hundred at most.
class SizeVerdicts {
  public:
    // Null when this size has not been checked (since the last change of generation).
    const bool* find(int format, int width, int height);
    void store(int format, int width, int height, bool verdict);

  private:
    uint64_t generation_ = 0;
    std::map<std::tuple<int, int, int>, bool> verdicts_;
};

// How far reading a format's mapping back from libswscale has come.
enum class ReadBackState : uint8_t { NotRead, Ready, Unusable };

// The last picture size and format a converter checked, and its verdict: one size and format
// never mixes the two paths.
struct CheckedSize {
    int width = 0, height = 0, format = -1;
    bool verdict = false;
    // True, with the size recorded and no verdict yet, when `frame` differs from the last one:
    // recorded first, so that a size whose check fails half-way stays with libswscale.
    bool is_new(const AVFrame& frame) noexcept {
        if (frame.width == width && frame.height == height && frame.format == format) return false;
        width = frame.width;
        height = frame.height;
        format = frame.format;
        verdict = false;
        return true;
    }
};

// One family's proofs for the whole process: the mapping of each of its `Formats` formats, read
// back once, and each size's verdict. `Mapping` has a ReadBackState `state`.
template <typename Mapping, int Formats>
class ProcessProofs {
  public:
    // Whether pictures of `frame`'s size and format `index` take the fast path, with the
    // format's mapping copied into `mapping`. `read_back()` gives a format's mapping the first
    // time, `size_matches(mapping)` a size's verdict.
    template <typename ReadBack, typename SizeMatches>
    bool prove(int index, const AVFrame& frame, Mapping& mapping, ReadBack&& read_back,
               SizeMatches&& size_matches) {
        const std::lock_guard<std::mutex> lock(proofs_mutex());
        if (generation_ != proofs_generation()) {
            for (Mapping& known : mappings_) known = Mapping{};
            generation_ = proofs_generation();
        }
        Mapping& shared = mappings_[index];
        if (shared.state == ReadBackState::NotRead) {
            // Unusable should the reading fail half-way, so that no size mixes the paths.
            shared.state = ReadBackState::Unusable;
            shared = read_back();
        }
        if (shared.state != ReadBackState::Ready) return false;
        mapping = shared;
        if (const bool* known = verdicts_.find(frame.format, frame.width, frame.height))
            return *known;
        const bool verdict = size_matches(mapping);
        verdicts_.store(frame.format, frame.width, frame.height, verdict);
        return verdict;
    }

  private:
    Mapping mappings_[Formats];
    uint64_t generation_ = 0;
    SizeVerdicts verdicts_;
};

namespace conversion_testing {
// Makes every fast conversion made from now on read one entry of what it reads back from
// libswscale wrong, as a changed libswscale would: it must then find the difference and leave
// the pictures to libswscale.
void perturb_read_back(bool perturb) noexcept;
bool read_back_perturbed() noexcept;
}  // namespace conversion_testing

}  // namespace zorbit
