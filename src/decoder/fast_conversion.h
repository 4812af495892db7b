// SPDX-License-Identifier: BSD-2-Clause
// The one shape of every fast conversion: a family's kernels, used once its read-back and each
// picture size's check against libswscale have proven them, with the proofs shared by the
// process.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "decoder/conversion_check.h"
#include "decoder/proof_cache.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

// The picture through a family's kernels; false when the family found, while reading it, that
// its kernels cannot take it (the planes then hold part of it).
template <class Family>
bool write_through(Family& kernels, const AVFrame& picture, const typename Family::Mapping& mapping,
                   const typename Family::SizeFacts& facts, uint8_t* const planes[3],
                   const int strides[3]) noexcept {
    if constexpr (std::is_void_v<decltype(kernels.write(picture, mapping, facts, planes,
                                                        strides))>) {
        kernels.write(picture, mapping, facts, planes, strides);
        return true;
    } else {
        return kernels.write(picture, mapping, facts, planes, strides);
    }
}

// Whether `kernels`, a family prepared for the picture's size, write `picture` as `expected`,
// libswscale's conversion of it.
template <class Family>
bool writes_as_libswscale(Family& kernels, const AVFrame& picture,
                          const typename Family::Mapping& mapping,
                          const typename Family::SizeFacts& facts, const RoomyPlanes& expected) {
    RoomyPlanes converted(picture.width, picture.height);
    return write_through(kernels, picture, mapping, facts, converted.planes, converted.strides) &&
           converted.same_picture(expected);
}

// Whether the check picture of width x height from `seed` comes out of the family's kernels as
// out of libswscale.
template <class Family>
bool same_both_ways(AVPixelFormat format, int width, int height, uint32_t seed,
                    const typename Family::Mapping& mapping,
                    const typename Family::SizeFacts& facts) {
    const FramePtr picture = check_picture(format, width, height, seed);
    if (!picture) return false;
    RoomyPlanes expected(width, height);
    Family kernels;
    return libswscale_conversion(*picture, expected) && kernels.prepare(width, height) &&
           writes_as_libswscale(kernels, *picture, mapping, facts, expected);
}

// A family (dither_conversion.h is the smallest) converts some formats at their own size into
// 8-bit limited-range 4:2:0, as sws_scale with the conversion flags would. It gives:
//   kFormats   the source formats;
//   Mapping    what it reads back from libswscale per format, and
//   static std::unique_ptr<const Mapping> read_back(AVPixelFormat), null when unusable;
//   SizeFacts  what it reads back per picture size (an empty struct when nothing), and
//   static std::unique_ptr<const SizeFacts> read_size(AVPixelFormat, int width, int height,
//                                                     const Mapping&), null when unusable;
//   bool prepare(int width, int height), its working memory for pictures of a size;
//   void write(const AVFrame&, const Mapping&, const SizeFacts&, uint8_t* const planes[3],
//              const int strides[3]) noexcept, the picture through its kernels, rows in order
//              (or bool write(...): false when it finds, while reading, a picture that its
//              kernels cannot take, such as samples past the depth they are proven on);
// A family whose kernels and libswscale's conversion treat columns alike every kColumnPeriod
// columns and rows alike every kRowPeriod rows, with SizeFacts that depend on neither, may give
// both: a size is then proven on two strips, the whole height at a few column periods wide and
// the whole width at a few row periods high, each with the size's own remainders, rather than
// on a whole picture (a fraction of the work and memory on large pictures).
template <class Family>
class FastConversion {
  public:
    static bool handles(int format) noexcept {
        for (const AVPixelFormat known : Family::kFormats)
            if (known == format) return true;
        return false;
    }

    using Mapping = typename Family::Mapping;
    // The family's working state, for settings that its write reads.
    Family& kernels() noexcept { return family_; }
    // For tests: whether a size's proof holds with `mapping` (the format's read-back), on the
    // pictures it is proven on, or on one picture of the whole size.
    static bool size_proof_holds(AVPixelFormat format, int width, int height,
                                 const Mapping& mapping, bool whole) {
        return check_size(format, width, height, mapping, whole) != nullptr;
    }

    // Writes the picture at its own size into planes at `strides`, rows in order, exactly the
    // samples of each row. False when libswscale must convert it: nothing is written then, or,
    // where the family found so while reading, part of the picture, which libswscale's
    // conversion of it overwrites.
    bool convert(const AVFrame& frame, uint8_t* const planes[3], const int strides[3]) noexcept {
        if (!handles(frame.format) || frame.width <= 0 || frame.height <= 0) return false;
        try {
            if (checked_.is_new(frame))
                checked_.verdict = prove(frame) && family_.prepare(frame.width, frame.height);
            if (!checked_.verdict) return false;
            return write_through(family_, frame, *mapping_, *size_, planes, strides);
        } catch (...) {
            return false;
        }
    }

  private:
    using SizeFacts = typename Family::SizeFacts;
    template <class Fact>
    using Entry = typename PublishedProofs<Fact>::Entry;

    bool prove(const AVFrame& frame) {
        const AVPixelFormat format = AVPixelFormat(frame.format);
        const uint64_t generation = proofs_generation();
        mapping_ = published(mappings_, own_mapping_, {format, 0, 0, generation},
                             [&] { return Family::read_back(format); });
        if (mapping_ == nullptr) return false;
        size_ = published(sizes_, own_size_, {format, frame.width, frame.height, generation}, [&] {
            return check_size(format, frame.width, frame.height, *mapping_, false);
        });
        return size_ != nullptr;
    }

    // The size's facts when the family's kernels give libswscale's bytes on the pictures that
    // prove the size (or on one of the whole size), null otherwise.
    static std::unique_ptr<const SizeFacts> check_size(AVPixelFormat format, int width, int height,
                                                       const Mapping& mapping, bool whole) {
        std::unique_ptr<const SizeFacts> facts = Family::read_size(format, width, height, mapping);
        if (!facts) return nullptr;
        const uint32_t seed = uint32_t(width * 31 + height);
        if constexpr (requires { Family::kColumnPeriod + Family::kRowPeriod; }) {
            if (!whole) {
                const int narrow = strip(width, Family::kColumnPeriod);
                const int low = strip(height, Family::kRowPeriod);
                const bool holds =
                    same_both_ways<Family>(format, narrow, height, seed, mapping, *facts) &&
                    (low == height ||
                     same_both_ways<Family>(format, width, low, seed, mapping, *facts));
                return holds ? std::move(facts) : nullptr;
            }
        }
        return same_both_ways<Family>(format, width, height, seed, mapping, *facts)
                   ? std::move(facts)
                   : nullptr;
    }

    // `size` itself when small, else a few periods and the size's remainder: the same columns
    // (or rows) at the start, the same last ones, and every phase in between.
    static constexpr int strip(int size, int period) noexcept {
        constexpr int kPeriods = 2;
        return size <= (kPeriods + 1) * period ? size : kPeriods * period + size % period;
    }

    // The published fact of `key`, made and published first when missing; kept in `own` when
    // there is no more room to publish it.
    template <class Fact, class Make>
    static const Fact* published(PublishedProofs<Fact>& proofs, std::unique_ptr<Entry<Fact>>& own,
                                 const ProofKey& key, Make&& make) {
        const Entry<Fact>* entry = proofs.find(key);
        if (entry == nullptr) {
            auto made = std::make_unique<Entry<Fact>>();
            made->key = key;
            made->fact = make();
            entry = proofs.publish(made);
            if (entry == nullptr) {
                own = std::move(made);
                entry = own.get();
            }
        }
        return entry->fact.get();
    }

    static inline constinit PublishedProofs<Mapping> mappings_;
    static inline constinit PublishedProofs<SizeFacts> sizes_;

    Family family_;  // its working memory
    CheckedSize checked_;
    const Mapping* mapping_ = nullptr;  // of the last size checked
    const SizeFacts* size_ = nullptr;
    std::unique_ptr<Entry<Mapping>> own_mapping_;  // the proofs that found no room
    std::unique_ptr<Entry<SizeFacts>> own_size_;
};

}  // namespace zorbit
