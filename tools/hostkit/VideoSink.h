#pragma once

#include "hostkit/ChildProcess.h"
#include "hostkit/FrameSink.h"
#include "hostkit/SafeOutput.h"

// A video encoded by the ffmpeg program. Frames go down a pipe as raw RGBA inside a minimal IVF
// stream, which carries each frame's timestamp, so variable-rate timing survives. Audio and
// the input's tags are added by the same ffmpeg run. ffmpeg writes into a private folder beside the
// target (TempFolder: mode 0700, a random name), where no other user can plant a link for it to
// follow; a pipe or an inherited descriptor would not do, as MP4 and MOV seek back and reopen the
// file by name. The file is renamed into place when ffmpeg has ended well.
class VideoSink : public FrameSink {
public:
    explicit VideoSink(const SinkRequest& request);
    ~VideoSink() override;

    bool Begin(std::string* error);
    bool Write(const Image& premultiplied, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abort() override;
    std::string Describe() const override { return request.path; }

    // The ffmpeg arguments after the frame input, for a given temporary output name.
    // "copy" when a container (".mp4") takes an audio codec ("aac") as it is, else the encoder used.
    // Editing codecs (ProRes, DNxHR) in .mov take PCM sound, as editors expect.
    static std::string AudioEncoder(const std::string& extension, const std::string& audioCodec, bool cut,
                                    VideoCodec video = VideoCodec::H264);
    static std::vector<std::string> EncoderArguments(const SinkRequest& request, const std::string& output);

private:
    std::string Failure(int code) const;
    bool CheckComplete(std::string* error) const;
    std::int64_t TimestampOf(std::int64_t frame) const;
    int WaitForChild();

    SinkRequest request;
    ChildProcess child;
    int childSlot = -1;
    TempFolder folder;
    std::string temp;
    std::int64_t count = 0;
    int tickNum = 1;  // the IVF time base
    int tickDen = 1;
};
