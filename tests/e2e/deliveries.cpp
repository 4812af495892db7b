// SPDX-License-Identifier: BSD-2-Clause
// The plug-in's purposeful differences from libavcodec, the expected deliveries they make of
// libavcodec's own decode, and the picture-by-picture comparison.
#include "tests/e2e/deliveries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace zorbit::e2e {
namespace {

// Enough mismatches to see a pattern without drowning the log.
constexpr int kMismatchesShown = 5;

constexpr AVCodecID kH264 = AV_CODEC_ID_H264;
constexpr AVCodecID kMpeg4 = AV_CODEC_ID_MPEG4;

void only_what_create_receives(host::StreamDescription& description, std::vector<uint8_t>&) {
    receive_only_what_create_takes(description);
}

// The others change what create receives.
void feed_codec_private_once(host::StreamDescription& description, std::vector<uint8_t>& primer) {
    primer = std::move(description.codec_private);
    description.codec_private.clear();
    receive_only_what_create_takes(description);
}

void drop_codec_private(host::StreamDescription& description, std::vector<uint8_t>&) {
    description.codec_private.clear();
    receive_only_what_create_takes(description);
}

void drop_container_size(host::StreamDescription& description, std::vector<uint8_t>&) {
    description.frame_size.reset();
    receive_only_what_create_takes(description);
}

// An Annex B NAL unit of type 7 anywhere in the bytes.
bool holds_h264_sps(const std::vector<uint8_t>& bytes) {
    // The bound keeps the header byte after the start code in range, so a start code that ends the
    // buffer doesn't count. A 4-byte start code matches from its second byte. The mask keeps the
    // low five bits: a header of 0x67 gives 7 and matches, 0x68 gives 8 and doesn't.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7)
            return true;
    return false;
}

}  // namespace

const std::vector<PurposefulDifference>& purposeful_differences() {
    static const std::vector<PurposefulDifference> table = {
        {Difference::OnlyWhatCreateReceives,
         "only what create receives",
         {},
         "gives its decoder the codec-private bytes, a size and the tag its FourCC names only: "
         "not the file's tag under a host name, nor its sample depth, field order, colour "
         "properties, aspect ratio, profile or delay",
         "the same pictures, but for the clips of interface_limits()",
         only_what_create_receives},
        {Difference::CodecPrivateFedOnce,
         "codec-private bytes fed through once",
         {kH264, kMpeg4},
         "feeds the codec-private bytes (SPS and PPS, VOL header) through its decoder once, as a "
         "packet whose picture, if any, it drops, instead of giving them as extradata",
         "the same pictures: libavcodec parses those headers alike either way",
         feed_codec_private_once},
        {Difference::SizeFromStreamHeaders,
         "size from the stream's own headers",
         {kH264, kMpeg4},
         "sizes the context from the SPS or the VOL header, not from the container",
         "the same pictures: libavcodec takes the size from those headers either way",
         drop_container_size},
        {Difference::NoCodecPrivate,
         "no codec-private bytes",
         {AV_CODEC_ID_MJPEG, AV_CODEC_ID_MJPEGB, AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_MSMPEG4V2,
          AV_CODEC_ID_MSMPEG4V3},
         "gives these decoders the host's size only: they would misread what AVI files carry",
         "the same pictures where a file carries none, as the fixtures do; libavcodec's own "
         "users, given such bytes, may see other pictures",
         drop_codec_private},
        {Difference::NoHostSize,
         "no container size",
         {AV_CODEC_ID_HEVC, AV_CODEC_ID_AV1, AV_CODEC_ID_VP9, AV_CODEC_ID_VP8},
         "gives these decoders their codec-private record (hvcC, av1C, vpcC) but no size",
         "the same pictures: the sizes come from the stream",
         drop_container_size},
        {Difference::LateOpen,
         "opened at the first SPS",
         {kH264},
         "leaves the decoder closed when the codec-private bytes hold no SPS it reads, and drops "
         "every packet until one holds an SPS",
         "nothing for the packets before it, which do not count for the timestamp rule either",
         nullptr},
        {Difference::StartGate,
         "start gate",
         {kH264, kMpeg4, AV_CODEC_ID_HEVC, AV_CODEC_ID_AV1, AV_CODEC_ID_VP9, AV_CODEC_ID_VP8},
         "drops packets after create and after every reset until one passes is_start_point",
         "nothing for the dropped packets, which libavcodec is not given either",
         nullptr},
        {Difference::OnePicturePerPacket,
         "one picture per packet",
         {},
         "delivers at most one picture per packet and keeps a packet's others in a queue of "
         "its own, to come out first with the following packets (empty ones too)",
         "libavcodec's pictures in order, one per packet while any is waiting; a picture the "
         "plug-in drops because more wait than its queue holds fails the comparison",
         nullptr},
        {Difference::OneSize,
         "one size",
         {},
         "announces the first picture's size and delivers every picture at it",
         "pictures of another size scaled to the first one's with the conversion flags",
         nullptr},
        {Difference::TimestampOneLate,
         "timestamps one packet late",
         {},
         "from the first packet that gave no picture on, stamps each picture with the previous "
         "packet's timestamp; reset switches that off",
         "timestamps by TimestampRule",
         nullptr},
        {Difference::DrainOnePerEmptyPacket,
         "drained one picture per empty packet",
         {},
         "takes one picture of the decoder's drain for each empty packet after the last",
         "libavcodec's drain, one picture per empty packet, stamped by the rule",
         nullptr},
        {Difference::ResetFlushes,
         "reset flushes",
         {},
         "flushes the decoder at reset, and its start gate and timestamp rule start again",
         "libavcodec flushed at the same point",
         nullptr},
        {Difference::RestartAfterDrain,
         "a packet after the drain starts afresh",
         {},
         "flushes a drained decoder when packets come again, as at a reset",
         "libavcodec flushed before that packet, gate and rule started again",
         nullptr},
    };
    return table;
}

void receive_only_what_create_takes(host::StreamDescription& description) {
    host::CodecParametersPtr received(avcodec_parameters_alloc());
    ASSERT_NE(received, nullptr);
    received->codec_type = AVMEDIA_TYPE_VIDEO;
    received->codec_id = description.codec_id;
    // The file's own FourCC reaches the decoder as its tag; a host name carries none.
    const uint32_t tag = description.parameters ? description.parameters->codec_tag : 0;
    std::string own;
    for (int shift = 0; shift < 32; shift += 8) own += static_cast<char>((tag >> shift) & 0xFF);
    if (tag != 0 && own.size() == description.fourcc.size() &&
        std::equal(own.begin(), own.end(), description.fourcc.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        }))
        received->codec_tag = tag;
    if (!description.codec_private.empty()) {
        const size_t size = description.codec_private.size();
        received->extradata =
            static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        ASSERT_NE(received->extradata, nullptr);
        std::memcpy(received->extradata, description.codec_private.data(), size);
        received->extradata_size = static_cast<int>(size);
    }
    if (description.frame_size) {
        received->width = description.frame_size->width;
        received->height = description.frame_size->height;
    }
    description.parameters = std::move(received);
}

const std::vector<InterfaceLimit>& interface_limits() {
    static const std::vector<InterfaceLimit> table = {
        // The stream description has no sample depth, which these decoders need to open.
        {"the sample depth of QuickTime raw", "limits/rawvideo_rgb555be.mov", nullptr, nullptr},
        {"the sample depth of QuickTime rle", "limits/qtrle_rgb555.mov", nullptr, nullptr},
        // Under the host name the file's tag is lost, and with it libavcodec's XVID rules.
        {"the tag of an XVID AVI described as \"mp4v\"", "streams/mpeg4_bframes_xvid.avi",
         ZORBIT_CONTAINER_AVI, "mp4v"},
    };
    return table;
}

bool shows_an_interface_limit(const std::string& clip, const host::StreamDescription& description) {
    for (const InterfaceLimit& limit : interface_limits()) {
        if ("streams/" + clip != limit.clip) continue;
        if (limit.container_kind == nullptr ||
            (description.container_kind == limit.container_kind &&
             description.fourcc == limit.fourcc))
            return true;
    }
    return false;
}

// The first row for the difference decides, so each should have one row. StartGate holds for VP9
// but not for MJPEG, OneSize for both through its empty list. A difference without a row applies
// to no codec.
bool applies(Difference difference, AVCodecID codec_id) {
    for (const PurposefulDifference& row : purposeful_differences()) {
        if (row.difference != difference) continue;
        return row.codecs.empty() ||
               std::find(row.codecs.begin(), row.codecs.end(), codec_id) != row.codecs.end();
    }
    return false;
}

// The session is captured by reference, so it must outlive the returned function and any
// ExpectedDeliveries that holds it.
StartPoints start_points_of(const PluginSession& session) {
    return [&session](const Packet& packet) { return session.is_start_point(packet); };
}

// The initialiser of opened_ calls the member applies(), which reads codec_id_, so codec_id_ has
// to be declared ahead of opened_. Only H.264 can begin closed, and only when its codec-private
// bytes are present but hold no SPS behind a start code; with no bytes at all it counts as open.
ExpectedDeliveries::ExpectedDeliveries(const StreamDescription& description,
                                       StartPoints start_points)
    : codec_id_(description.codec_id),
      start_points_(std::move(start_points)),
      reference_(description),
      opened_(!applies(Difference::LateOpen) || description.codec_private.empty() ||
              holds_h264_sps(description.codec_private)) {}

bool ExpectedDeliveries::applies(Difference difference) const {
    // The qualification is needed: a plain applies would find this one-argument member and hide
    // the free function.
    return e2e::applies(difference, codec_id_);
}

// Call this once per delivered picture and in delivery order, because the timestamp rule keeps
// state between calls. The position is recorded as given and plays no part in the timestamp.
void ExpectedDeliveries::deliver(host::Picture picture, uint64_t timestamp, size_t position) {
    picture.timestamp =
        applies(Difference::TimestampOneLate) ? rule_.picture(timestamp) : timestamp;
    deliveries_.push_back(Delivery{position, std::move(picture)});
}

void ExpectedDeliveries::restart() {
    reference_.flush();
    waiting_.clear();
    if (applies(Difference::StartGate)) started_ = false;
    rule_.reset();
    draining_ = false;
}

void ExpectedDeliveries::packet(const Packet& packet, size_t position) {
    if (draining_ && applies(Difference::RestartAfterDrain)) restart();
    if (!opened_) {
        if (!holds_h264_sps(packet.data)) return;
        opened_ = true;
    }
    if (!started_) {
        started_ = !applies(Difference::StartGate) || start_points_(packet);
        if (!started_) return;
    }
    std::vector<host::Picture> pictures = reference_.decode(packet);
    if (pictures.empty() && waiting_.empty()) {
        rule_.no_picture(packet.timestamp);
        return;
    }
    if (!sized_ && !pictures.empty() && applies(Difference::OneSize)) {
        reference_.set_output_size(pictures.front().width, pictures.front().height);
        sized_ = true;
    }
    if (!applies(Difference::OnePicturePerPacket)) {
        for (host::Picture& picture : pictures) deliver(picture, packet.timestamp, position);
        return;
    }
    for (host::Picture& picture : pictures) waiting_.push_back(std::move(picture));
    deliver(std::move(waiting_.front()), packet.timestamp, position);
    waiting_.pop_front();
}

void ExpectedDeliveries::packets(const std::vector<Packet>& packets, size_t begin, size_t end) {
    // Positions are indices into the whole vector, so a clip fed in ranges keeps the same
    // numbering. The end is not clamped and must not exceed the vector's size.
    for (size_t i = begin; i < end; ++i) packet(packets[i], i);
}

bool ExpectedDeliveries::empty_packet(uint64_t timestamp, size_t position) {
    if (!opened_ || !started_ || !applies(Difference::DrainOnePerEmptyPacket)) return false;
    draining_ = true;
    if (!waiting_.empty() && applies(Difference::OnePicturePerPacket)) {
        deliver(std::move(waiting_.front()), timestamp, position);
        waiting_.pop_front();
        return true;
    }
    std::optional<host::Picture> picture = reference_.drain_one(timestamp);
    if (!picture) {
        rule_.no_picture(timestamp);
        return false;
    }
    deliver(std::move(*picture), timestamp, position);
    return true;
}

void ExpectedDeliveries::reset() {
    if (applies(Difference::ResetFlushes)) restart();
}

void decode_all(PluginSession& session, const std::vector<Packet>& packets, size_t first_position) {
    // A stream fed in several calls keeps distinct positions through first_position: with 10,
    // packets[2] is decoded as position 12.
    for (size_t i = 0; i < packets.size(); ++i) session.decode(packets[i], first_position + i);
}

// The limit compare_pixels_from is a packet position, not an index into the deliveries. Pictures
// of earlier packets are still checked for packet and timestamp; SIZE_MAX leaves out the pixel
// check altogether.
void expect_same_deliveries(const Deliveries& actual, const Deliveries& expected,
                            size_t compare_pixels_from) {
    EXPECT_EQ(actual.size(), expected.size()) << "pictures delivered";
    int shown = 0;
    // A count mismatch is reported above without stopping the test, so the loop covers only the
    // pictures both lists have. It ends early after five mismatches.
    for (size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < kMismatchesShown;
         ++i) {
        const Delivery& got = actual[i];
        const Delivery& want = expected[i];
        bool same_pixels = want.packet < compare_pixels_from || got.picture == want.picture;
        if (!same_pixels || got.packet != want.packet ||
            got.picture.timestamp != want.picture.timestamp) {
            ++shown;
            ADD_FAILURE() << "picture " << i << ": came with packet " << got.packet << " (expected "
                          << want.packet << "), timestamp " << got.picture.timestamp
                          << " (expected " << want.picture.timestamp << "), " << got.picture.width
                          << "x" << got.picture.height
                          << (same_pixels ? "" : ", pixels differ from libavcodec's");
        }
    }
}

}  // namespace zorbit::e2e
