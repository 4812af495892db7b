// SPDX-License-Identifier: BSD-2-Clause
// The one shape of every fast conversion: a family's kernels, used once its read-back and each
// picture size's check against libswscale have proven them, with the proofs shared by the
// process.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder/conversion_check.h"
#include "decoder/proof_cache.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zorbit {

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
//              const int strides[3]) noexcept, the picture through its kernels, rows in order.
template <class Family>
class FastConversion {
  public:
    static bool handles(int format) noexcept {
        for (const AVPixelFormat known : Family::kFormats)
            if (known == format) return true;
        return false;
    }

    // Writes the picture at its own size into planes at `strides`, rows in order, exactly the
    // samples of each row. False (nothing written) when libswscale must convert it.
    bool convert(const AVFrame& frame, uint8_t* const planes[3], const int strides[3]) noexcept {
        if (!handles(frame.format) || frame.width <= 0 || frame.height <= 0) return false;
        try {
            if (checked_.is_new(frame))
                checked_.verdict = prove(frame) && family_.prepare(frame.width, frame.height);
            if (!checked_.verdict) return false;
            family_.write(frame, *mapping_, *size_, planes, strides);
            return true;
        } catch (...) {
            return false;
        }
    }

  private:
    using Mapping = typename Family::Mapping;
    using SizeFacts = typename Family::SizeFacts;
    template <class Fact>
    using Entry = typename PublishedProofs<Fact>::Entry;

    bool prove(const AVFrame& frame) {
        const AVPixelFormat format = AVPixelFormat(frame.format);
        const uint64_t generation = proofs_generation();
        mapping_ = published(mappings_, own_mapping_, {format, 0, 0, generation},
                             [&] { return Family::read_back(format); });
        if (mapping_ == nullptr) return false;
        size_ = published(sizes_, own_size_, {format, frame.width, frame.height, generation},
                          [&] { return check_size(format, frame.width, frame.height); });
        return size_ != nullptr;
    }

    // The size's facts when the family's kernels give libswscale's bytes on a picture of that
    // size, null otherwise.
    std::unique_ptr<const SizeFacts> check_size(AVPixelFormat format, int width, int height) {
        std::unique_ptr<const SizeFacts> facts =
            Family::read_size(format, width, height, *mapping_);
        const FramePtr picture =
            check_picture(format, width, height, uint32_t(width * 31 + height));
        if (!facts || !picture) return nullptr;
        RoomyPlanes expected(width, height), converted(width, height);
        Family checker;
        if (!libswscale_conversion(*picture, expected) || !checker.prepare(width, height))
            return nullptr;
        checker.write(*picture, *mapping_, *facts, converted.planes, converted.strides);
        return converted.same_picture(expected) ? std::move(facts) : nullptr;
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
