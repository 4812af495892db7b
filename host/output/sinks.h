// SPDX-License-Identifier: BSD-2-Clause
// The outputs of zorbit-decode: the YUV4MPEG2 file, the MD5 list and the contact sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/first_picture.h"
#include "host/input/demuxer.h"
#include "host/library/host_callbacks.h"
#include "host/library/picture.h"
#include "host/output/contact_sheet.h"
#include "host/output/md5_list.h"
#include "host/output/output_file.h"
#include "host/output/y4m_writer.h"

namespace zorbit::host {

// The sinks the options ask for; each output file appears only once committed.
struct Sinks {
    std::unique_ptr<Y4mWriter> y4m;
    std::unique_ptr<OutputFile> md5_file;
    std::optional<Md5List> md5;
    std::unique_ptr<OutputFile> sheet_file;
    std::optional<ContactSheet> sheet;
    AVRational sample_aspect_ratio{0, 1};
    const StreamDescription& description;

    // Throws HostError when an output file cannot be created.
    Sinks(const DecodeOptions& options, const StreamDescription& description);

    // The first picture: the plug-in's sample aspect ratio stands in for a stream without one.
    void take_format(const VideoFormat& format);
    // Before the first picture is added: what libavcodec's first picture says, for the
    // YUV4MPEG2 header (none: the stream's parameters stand).
    void take_first_picture(const std::optional<PictureFacts>& first);
    void add(const PictureView& picture);
    void commit();
    // The files that were started and are now removed, for the error line.
    std::vector<std::string> discard();
};

}  // namespace zorbit::host
